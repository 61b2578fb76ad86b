import os, sys; sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fmt import *

IGN = "Ignore Raycast"
LEN_POS = [0.2 + 0.25 * i for i in range(13)]

def blade(name, live, rot):
    """A chainsaw bar along its local up axis. live: with triggers, aggregators and chain clip;
    otherwise the cut-off end, with solid colliders so that it bounces when thrown."""
    layer = IGN if live else "Debris"
    def seg_comps():
        c = mesh("Box", "M_Chainsaw_2", shadows=False)
        c.append({"type": "BoxCollider", "m_isTrigger": live})
        if live:
            c.append({"type": "ComponentTriggerEvent"})
        return c
    children = [
        {"name": "EndPos", "layer": layer},
        {"name": "Front", "layer": layer, "position": [0, 0, 0.07]},
        {"name": "Center", "layer": layer, "position": [0, 1.6, 0]},
        {"name": "Back", "layer": layer, "position": [0, 0, -0.07]},
    ]
    top_comps = [{"type": "BoxCollider", "m_isTrigger": live, "m_size": [0.04, 0.25, 0.14], "m_center": [0, -0.055, 0]}]
    if live:
        top_comps.append({"type": "ComponentTriggerEvent"})
    children.append({"name": "Top", "layer": layer, "position": [0, 0.45, 0], "components": top_comps, "children": [
        {"name": "StartPos", "layer": layer, "position": [0, 0.07, 0]},
        {"name": "Bar", "layer": layer, "position": [0, -0.055, 0], "scale": [0.04, 0.14, 0.14], "components": mesh("Box", "M_Chainsaw_2", shadows=False)},
        {"name": "Nose", "layer": layer, "rotation": [0, 0, 90], "scale": [0.14, 0.02, 0.14], "components": mesh("Cylinder", "M_Chainsaw_2", shadows=False)},
    ]})
    for i, y in enumerate(LEN_POS):
        children.append({"name": f"Body{i}", "layer": layer, "active": i == 0, "position": [0, r(y), 0],
                         "scale": [0.04, 0.26, 0.14], "components": seg_comps()})
    comps = [{"type": "PartChainsawBlade", "m_topTrans": "Top",
              "m_bodyTrans": [f"Body{i}" for i in range(13)],
              "m_bladeStartPosTrans": "Top/StartPos", "m_bladeEndPosTrans": "EndPos",
              "m_bladeFrontPosTrans": "Front", "m_bladeCenterPosTrans": "Center", "m_bladeBackPosTrans": "Back"}]
    if live:
        # The chain runs: the nose sprocket spins while the runner runs.
        comps.append({"type": "Animation", "m_playAutomatically": False, "m_clip": {
            "m_name": "ChainRun", "m_wrapMode": "Loop", "m_tracks": [
                {"m_path": "Top/Nose", "m_property": "Rotation", "m_times": [0, 0.2], "m_values": [[0, 0, 90], [360, 0, 90]]}]}})
    else:
        # A cut-off end is made as the blade hazard bites through the blade.
        comps.append({"type": "ComponentPlaySE", "m_seIds": ["BladeBreak"]})
    o = {"name": name, "layer": layer}
    if rot is not None:
        o["rotation"] = rot
    o["components"] = comps
    o["children"] = children
    return o

write("Chara/Blade", blade("Blade", True, None))
# Cut-off ends take the pose the template has relative to the hand, so each hand has its own.
write("Chara/BladeCutL", blade("BladeCut", False, [0, 0, 90]))
write("Chara/BladeCutR", blade("BladeCut", False, [0, 0, -90]))

def break_blade():
    pieces = []
    spots = [([-0.22, 0.0, 0.02], [0, 20, 8]), ([-0.06, 0.04, -0.03], [0, -15, -12]),
             ([0.1, 0.0, 0.03], [0, 35, 5]), ([0.26, 0.03, -0.02], [0, -30, 15])]
    for i, (p, rot) in enumerate(spots):
        pieces.append({"name": f"Piece{i}", "layer": "Debris", "active": False, "position": p, "rotation": rot,
                       "components": [{"type": "Rigidbody", "m_isKinematic": True, "m_mass": 0.2},
                                      {"type": "BoxCollider", "m_size": [0.22, 0.04, 0.14]}],
                       "children": [{"name": "Mesh", "layer": "Debris", "scale": [0.22, 0.04, 0.14], "components": mesh("Box", "M_Chainsaw_2")}]})
    return {"name": "BladeBreak", "layer": "Debris",
            "components": [{"type": "PartBreakChainsawBlade", "m_bladeObjs": [f"Piece{i}" for i in range(4)]},
                           {"type": "ComponentPlaySE", "m_seIds": ["PillarHit", "BladeBreak"]}],
            "children": pieces}

write("Chara/BladeBreak", break_blade())

chainsaw = {
    "name": "Chainsaw", "layer": IGN,
    "components": [
        {"type": "ComponentTriggerEvents"},
        {"type": "ObjChainsaw", "m_handType": "Right", "m_blade": "Blade", "m_trgEvents": "", "m_baseTrans": "Housing",
         "m_cutBladeTemplate": "Chara/BladeCutR", "m_breakBladeTemplate": "Chara/BladeBreak"}],
    "children": [
        {"name": "Housing", "layer": IGN, "position": [0, 0, -0.04], "scale": [0.16, 0.18, 0.3],
         "components": mesh("Box", "M_Chainsaw_1") + [{"type": "BoxCollider", "m_isTrigger": True}]},
        {"name": "Grip", "layer": IGN, "position": [0, 0.12, -0.06], "scale": [0.05, 0.05, 0.22],
         "components": mesh("Box", "M_ChainsawGrip")},
        {"name": "Guard", "layer": IGN, "position": [0, 0.06, 0.13], "scale": [0.14, 0.12, 0.03],
         "components": mesh("Box", "M_ChainsawGrip")},
        {"template": "Chara/Blade", "name": "Blade", "position": [0.09, 0, 0], "rotation": [0, 0, -90]},
    ]}
write("Chara/Chainsaw", chainsaw)

# The runner: a rig of boxes, capsules and spheres. Every limb carries a kinematic body and a
# switched-off collider, so that on death the ragdoll falls apart.
def limb(name, pos, collider, children, rot=None):
    o = {"name": name, "layer": IGN, "position": pos}
    if rot:
        o["rotation"] = rot
    o["components"] = [{"type": "Rigidbody", "m_isKinematic": True, "m_mass": 0.3}, dict(collider, enabled=False)]
    o["children"] = children
    return o

def part(name, pos, scale, prim, mat, rot=None):
    o = {"name": name, "layer": IGN, "position": pos}
    if rot:
        o["rotation"] = rot
    o["scale"] = scale
    o["components"] = mesh(prim, mat)
    return o

def leg(side):
    x = -0.1 if side == "L" else 0.1
    return limb("Leg" + side, [x, -0.06, 0], {"type": "CapsuleCollider", "m_radius": 0.07, "m_height": 0.5, "m_center": [0, -0.24, 0]}, [
        part("Mesh", [0, -0.24, 0], [0.14, 0.24, 0.14], "Capsule", "M_Pants"),
        part("Shoe", [0, -0.46, 0.04], [0.15, 0.07, 0.24], "Box", "M_ChainsawGrip")])

def arm(side):
    x = -0.26 if side == "L" else 0.26
    return limb("Arm" + side, [x, 0.36, 0], {"type": "CapsuleCollider", "m_radius": 0.06, "m_height": 0.36, "m_direction": 2, "m_center": [0, -0.04, 0.15]}, [
        part("Mesh", [0, -0.04, 0.15], [0.11, 0.16, 0.11], "Capsule", "M_Shirt", [105, 0, 0]),
        part("Hand" + side, [0, -0.08, 0.3], [0.12, 0.12, 0.12], "Sphere", "M_Skin")])

model = {"name": "Model", "layer": IGN, "children": [
    limb("Hips", [0, 0.55, 0], {"type": "BoxCollider", "m_size": [0.34, 0.18, 0.22]}, [
        part("Mesh", [0, 0, 0], [0.34, 0.18, 0.22], "Box", "M_Pants"),
        leg("L"), leg("R"),
        limb("Spine", [0, 0.08, 0], {"type": "BoxCollider", "m_size": [0.4, 0.42, 0.26], "m_center": [0, 0.2, 0]}, [
            part("Mesh", [0, 0.2, 0], [0.4, 0.42, 0.26], "Box", "M_Shirt"),
            part("Belt", [0, 0.02, 0], [0.42, 0.06, 0.28], "Box", "M_ChainsawGrip"),
            limb("Head", [0, 0.54, 0], {"type": "SphereCollider", "m_radius": 0.16}, [
                part("Mesh", [0, 0, 0], [0.3, 0.3, 0.3], "Sphere", "M_Skin"),
                part("Helmet", [0, 0.07, -0.01], [0.34, 0.22, 0.34], "Sphere", "M_Helmet"),
                part("Brim", [0, 0.05, 0.13], [0.3, 0.03, 0.12], "Box", "M_Helmet"),
                part("EyeL", [-0.06, -0.01, 0.14], [0.04, 0.05, 0.02], "Box", "M_ChainsawGrip"),
                part("EyeR", [0.06, -0.01, 0.14], [0.04, 0.05, 0.02], "Box", "M_ChainsawGrip")]),
            arm("L"), arm("R")])])]}

H = "Model/Hips"
S = H + "/Spine"
bones = [{"m_name": "Hips", "m_path": H}, {"m_name": "Spine", "m_path": S}, {"m_name": "Head", "m_path": S + "/Head"},
         {"m_name": "ArmL", "m_path": S + "/ArmL"}, {"m_name": "ArmR", "m_path": S + "/ArmR"},
         {"m_name": "LegL", "m_path": H + "/LegL"}, {"m_name": "LegR", "m_path": H + "/LegR"}]
animator = {"type": "Animator",
    "m_parameters": [{"m_name": "MoveSpeed", "m_type": "Float"}, {"m_name": "Grounded", "m_type": "Bool", "m_default": 1},
                     {"m_name": "Cutting", "m_type": "Bool"}, {"m_name": "Damage", "m_type": "Trigger"}],
    "m_bones": bones,
    "m_layers": [
        {"m_name": "Base", "m_blendTime": 0.12,
         "m_states": [
             {"m_name": "Stand", "m_cycleTime": 2.0, "m_bones": [{"m_bone": "Spine", "m_swing": [2, 0, 0]}]},
             {"m_name": "Run", "m_cycleTime": 0.5, "m_speedParameter": "MoveSpeed", "m_bones": [
                 {"m_bone": "Spine", "m_rotation": [8, 0, 0], "m_swing": [0, 6, 0]},
                 {"m_bone": "LegL", "m_swing": [45, 0, 0]}, {"m_bone": "LegR", "m_swing": [45, 0, 0], "m_phase": 0.5},
                 {"m_bone": "Hips", "m_swing": [0, 5, 0], "m_phase": 0.25}]},
             {"m_name": "Air", "m_bones": [{"m_bone": "LegL", "m_rotation": [-30, 0, 0]}, {"m_bone": "LegR", "m_rotation": [20, 0, 0]},
                                          {"m_bone": "Spine", "m_rotation": [4, 0, 0]}]},
             {"m_name": "Cheer", "m_cycleTime": 0.6, "m_bones": [{"m_bone": "Spine", "m_swing": [0, 0, 6]},
                                                                  {"m_bone": "Head", "m_rotation": [-15, 0, 0]}]}],
         "m_transitions": [
             {"m_from": "Any", "m_to": "Air", "m_conditions": [{"m_parameter": "Grounded", "m_mode": "IfNot"}]},
             {"m_from": "Air", "m_to": "Run", "m_conditions": [{"m_parameter": "Grounded", "m_mode": "If"}, {"m_parameter": "MoveSpeed", "m_mode": "Greater", "m_threshold": 0.1}]},
             {"m_from": "Air", "m_to": "Stand", "m_conditions": [{"m_parameter": "Grounded", "m_mode": "If"}]},
             {"m_from": "Stand", "m_to": "Run", "m_conditions": [{"m_parameter": "MoveSpeed", "m_mode": "Greater", "m_threshold": 0.1}]},
             {"m_from": "Run", "m_to": "Cheer", "m_conditions": [{"m_parameter": "MoveSpeed", "m_mode": "Less", "m_threshold": 0.1}]}]},
        {"m_name": "Arms", "m_blendTime": 0.08,
         "m_states": [
             {"m_name": "Hold", "m_bones": [{"m_bone": "ArmL", "m_rotation": [0, 0, 0]}, {"m_bone": "ArmR", "m_rotation": [0, 0, 0]}]},
             {"m_name": "Cut", "m_cycleTime": 0.08, "m_bones": [{"m_bone": "ArmL", "m_rotation": [-6, 0, 0], "m_swing": [2, 0, 0]},
                                                               {"m_bone": "ArmR", "m_rotation": [-6, 0, 0], "m_swing": [2, 0, 0], "m_phase": 0.5},
                                                               {"m_bone": "Spine", "m_rotation": [12, 0, 0]}]}],
         "m_transitions": [
             {"m_from": "Hold", "m_to": "Cut", "m_conditions": [{"m_parameter": "Cutting", "m_mode": "If"}]},
             {"m_from": "Cut", "m_to": "Hold", "m_conditions": [{"m_parameter": "Cutting", "m_mode": "IfNot"}]}]},
        {"m_name": "Hit", "m_blendTime": 0.05,
         "m_states": [{"m_name": "None"},
                      {"m_name": "Flinch", "m_bones": [{"m_bone": "Spine", "m_rotation": [-25, 0, 0]}, {"m_bone": "Head", "m_rotation": [-20, 0, 0]}]}],
         "m_transitions": [
             {"m_from": "Any", "m_to": "Flinch", "m_conditions": [{"m_parameter": "Damage", "m_mode": "If"}]},
             {"m_from": "Flinch", "m_to": "None", "m_exitTime": 0.3, "m_duration": 0.25}]}]}

HAND_L = S + "/ArmL/HandL"
HAND_R = S + "/ArmR/HandR"
# Chainsaws start where the hands are; the runner moves them to the hands every frame.
hand_pos = [0.26, 0.55 + 0.08 + 0.36 - 0.08, 0.3]
runner = {
    "name": "Runner", "tag": "Player", "layer": IGN,
    "components": [
        {"type": "Rigidbody", "m_mass": 1, "m_angularDrag": 0.05, "m_constraints": 112,
         # A quick flick across the course must not carry the body through a side wall.
         "m_collisionDetectionMode": "Continuous"},
        {"type": "CapsuleCollider", "m_radius": 0.25, "m_height": 1.2, "m_center": [0, 0.6, 0]},
        animator,
        {"type": "ObjRunner", "m_trgEvent": "Body", "m_trgEventFoot": "Foot", "m_animator": "", "m_charaModel": "Model",
         "m_colliderCol": "", "m_colliderTrg": "Body", "m_colliderFoot": "Foot",
         "m_leftHand": HAND_L, "m_rightHand": HAND_R,
         "m_leftChainsaw": "ChainsawL", "m_rightChainsaw": "ChainsawR",
         "m_leftChainsawTrans": "ChainsawL", "m_rightChainsawTrans": "ChainsawR"},
        {"type": "PartRunnerIdleSound", "m_runner": "", "m_seId": "ChainsawIdle"},
        {"type": "PartRunnerKnockWood", "m_runner": "", "m_body": "Body"}],
    "children": [
        {"name": "Body", "layer": IGN, "components": [
            {"type": "BoxCollider", "m_isTrigger": True, "m_size": [0.6, 1.1, 0.6], "m_center": [0, 0.6, 0]},
            {"type": "ComponentTriggerEvent"}]},
        {"name": "Foot", "layer": IGN, "components": [
            {"type": "BoxCollider", "m_isTrigger": True, "m_size": [0.3, 0.2, 0.3], "m_center": [0, 0, 0]},
            {"type": "ComponentTriggerEvent"}]},
        model,
        {"template": "Chara/Chainsaw", "name": "ChainsawL", "position": [-hand_pos[0], hand_pos[1], hand_pos[2]],
         "overrides": [
             {"path": "", "components": [{"type": "ObjChainsaw", "m_handType": "Left", "m_cutBladeTemplate": "Chara/BladeCutL"}]},
             {"path": "Blade", "position": [-0.09, 0, 0], "rotation": [0, 0, 90]}]},
        {"template": "Chara/Chainsaw", "name": "ChainsawR", "position": hand_pos},
    ]}
write("Chara/Runner", runner)

controller = {
    "name": "PlayerController",
    "components": [{"type": "PlayerController", "PointerEnable": True, "m_handPointer": "HandPointer",
                    "m_controlCollider": "ControlSurface"}],
    "children": [
        # Flat and wide at the runner's feet: every finger position across the course meets it.
        {"name": "ControlSurface", "layer": "PlayerController", "components": [
            {"type": "BoxCollider", "m_isTrigger": True, "m_size": [60, 0.05, 16]}]},
        {"name": "HandPointer", "active": False, "components": [
            {"type": "RectTransform", "m_sizeDelta": [150, 150]},
            {"type": "Image", "m_sprite": "Textures/Ring", "m_color": [1, 1, 1, 0.85], "m_raycastTarget": False}],
         "children": [{"name": "Dot", "components": [
             {"type": "RectTransform", "m_sizeDelta": [60, 60]},
             {"type": "Image", "m_sprite": "Textures/Circle", "m_color": [1, 1, 1, 0.9], "m_raycastTarget": False}]}]}]}
write("Chara/PlayerController", controller)
print("chara ok")
