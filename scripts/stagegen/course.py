import os, sys; sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fmt import *

IGN = "Ignore Raycast"
W = 6.0  # course width between the side walls

def ground(name, mat):
    # One unit long along +z from its origin, top at its origin: stages scale it along z.
    return {"name": name,
            "components": [{"type": "ObjGround", "m_wallLeft": "WallL", "m_wallRight": "WallR"}],
            "children": [
                {"name": "Floor", "tag": "Ground", "position": [0, -3, 0.5], "scale": [W, 6, 1],
                 "components": mesh("Box", mat, shadows=False) + [{"type": "BoxCollider"}]},
                {"name": "WallL", "tag": "Wall", "position": [-3.15, 0.3, 0.5], "scale": [0.3, 0.6, 1],
                 "components": mesh("Box", "M_Wall", shadows=False) + [{"type": "BoxCollider"}]},
                {"name": "WallR", "tag": "Wall", "position": [3.15, 0.3, 0.5], "scale": [0.3, 0.6, 1],
                 "components": mesh("Box", "M_Wall") + [{"type": "BoxCollider"}]}]}

write("Course/Ground", ground("Ground", "M_Ground"))
write("Course/GroundAlt", ground("GroundAlt", "M_GroundEdge"))

def board(name, width, height, depth, plank=0.6, wall=None, shadows=True):
    n = int(round(width / plank))
    parts, containers = [], []
    for i in range(n):
        x = -width / 2 + plank * (i + 0.5)
        tint = [1, 1, 1, 1] if i % 2 == 0 else [0.9, 0.86, 0.82, 1]
        parts.append({"name": f"P{i}", "tag": "Board", "position": [r(x), r(height / 2), r(depth / 2)],
                      "scale": [plank, height, depth],
                      "components": mesh("Box", "M_Wood", tint, shadows) + [
                          {"type": "BoxCollider", "m_isTrigger": True},
                          {"type": "SlicableObject", "m_cutFaceMaterial": "M_WoodCut", "delayBetweenSlices": 1.0},
                          {"type": "ObjBoardPart", "m_slicer": f"P{i}", "frontTrans": f"P{i}/Front"}],
                      "children": [{"name": "Front", "position": [0, 0, -0.5]}]})
        containers.append({"name": f"Upper{i}"})
    # The wall stops the runner until the first cut pieces fly; it stands a little behind the
    # planks so that a blade that went through has time to open it before the body arrives.
    # A side board's wall covers only its outer part, so a runner that steers in close to reach it
    # is never held back at a gap's edge.
    wx, ww = (0.0, width) if wall is None else wall
    wall = {"name": "Wall", "tag": "Wall", "position": [r(wx), r(height / 2), r(depth + 0.45)],
            "components": [{"type": "BoxCollider", "m_size": [r(ww), height, 0.1]}]}
    return {"name": name,
            "components": [{"type": "ObjBoard", "m_parts": [f"P{i}" for i in range(n)],
                            "m_upperObjsTrans": [f"Upper{i}" for i in range(n)], "m_wallCollider": "Wall"}],
            "children": parts + containers + [wall]}

write("Course/BoardLow", board("BoardLow", 6.0, 1.6, 0.5))
# Side boards stand at one wall (placed at x = +-2.1: planks from 1.2 to 3.0 from the middle), out
# of reach of a short blade held in the middle of the course.
for side, wx in (("L", -0.45), ("R", 0.45)):
    write("Course/BoardSide" + side, board("BoardSide" + side, 1.8, 1.6, 0.5, wall=(wx, 0.9)))
    write("Course/BoardDeepSide" + side, board("BoardDeepSide" + side, 1.8, 2.2, 2.0, wall=(wx, 0.9)))
# Shallow along the run: while the blades are in it the runner is behind its front face, and a
# deep board hid the runner for most of a second. The climb comes from the cut and its fade-out,
# which still lift the runner over a 1.5 step from a board this deep that ends 1.5 before it.
write("Course/BoardTall", board("BoardTall", 6.0, 3.5, 1.4, plank=0.75, shadows=False))
write("Course/BoardBlock", board("BoardBlock", 6.0, 3.0, 3.5, plank=0.75, shadows=False))

# Pillars: placed with their origin at the centre; ordinary ones are solid, dangerous ones are
# triggers that hurt the body.
write("Course/Pillar", {"name": "Pillar", "tag": "Pillar", "scale": [0.6, 1.5, 0.6],
    "components": mesh("Cylinder", "M_Stone") + [
        {"type": "MeshCollider", "m_convex": True},
        {"type": "SlicableObject", "m_cutFaceMaterial": "M_StoneCut", "delayBetweenSlices": 1.0},
        {"type": "ObjPillar", "m_slicer": ""}]})
write("Course/PillarDanger", {"name": "PillarDanger", "tag": "Pillar_Danger", "scale": [0.7, 1.2, 0.7],
    "components": mesh("Cylinder", "M_Danger") + [
        {"type": "MeshCollider", "m_convex": True, "m_isTrigger": True},
        {"type": "SlicableObject", "m_cutFaceMaterial": "M_DangerCut", "delayBetweenSlices": 1.0},
        {"type": "ObjPillar", "m_slicer": ""},
        {"type": "PartDangerGlow", "m_renderer": "", "m_pillar": ""}]})

def spin(path, axis_rot, seconds):
    a = list(axis_rot)
    b = list(axis_rot)
    return {"m_path": path, "m_property": "Rotation", "m_times": [0, seconds], "m_values": [a, b]}

# A circular saw on the right wall, half of it in the course. Placed on the left wall with a
# half turn about y.
write("Course/SawSide", {"name": "SawSide",
    "components": [{"type": "Animation", "m_playAutomatically": True, "m_clip": {"m_name": "Spin", "m_wrapMode": "Loop",
        "m_tracks": [{"m_path": "Disc", "m_property": "Rotation", "m_times": [0, 0.25], "m_values": [[0, 90, 0], [0, 90, -360]]}]}}],
    "children": [
        {"name": "Mount", "position": [0.2, 0.9, 0], "scale": [0.4, 1.9, 0.5], "components": mesh("Box", "M_SwordBase")},
        # The same toothed blade as the ceiling saws, facing across the course.
        {"name": "Disc", "position": [0, 0.9, 0], "rotation": [0, 90, 0], "scale": [1.6, 1.6, 1],
         "components": mesh("Quad", "M_SawBlade", shadows=False)},
        {"name": "Hit", "tag": "Sword", "position": [-0.4, 0.9, 0],
         "components": [{"type": "BoxCollider", "m_isTrigger": True, "m_size": [0.8, 1.6, 0.12]}]}]})

# Saws hanging from a beam across the course: two units deep, the bottom of the danger at the
# origin's height. The toothed discs face the way the runner comes, so the camera sees them as
# saws, and spin in their own plane; each hangs on a thin rod from a beam high enough that it is
# never between the camera and the runner. The discs are a little see-through, as a spinning
# blade is, so the runner stays in sight as it passes under them.
def fade(path):
    return {"type": "PartFadeNearCamera", "m_renderer": path, "m_near": 2.5, "m_far": 5.0, "m_minAlpha": 0.15}
discs = []
for i, x in enumerate([-2.0, 0.0, 2.0]):
    discs.append({"name": f"Disc{i}", "position": [x, 0.35, 0], "scale": [0.8, 0.8, 1],
                  "components": mesh("Quad", "M_SawBlade", shadows=False) + [fade(f"Disc{i}")]})
    discs.append({"name": f"Rod{i}", "position": [x, 1.15, 0.03], "scale": [0.05, 1.6, 0.05],
                  "components": mesh("Box", "M_SawRod", shadows=False) + [fade(f"Rod{i}")]})
write("Course/SawCeiling", {"name": "SawCeiling",
    "components": [{"type": "Animation", "m_playAutomatically": True, "m_clip": {"m_name": "Spin", "m_wrapMode": "Loop",
        "m_tracks": [{"m_path": f"Disc{i}", "m_property": "Rotation", "m_times": [0, 0.3], "m_values": [[0, 0, 0], [0, 0, -360]]} for i in range(3)]}}],
    "children": [
        {"name": "Rail", "position": [0, 1.95, 0.03], "scale": [6.2, 0.1, 0.1], "components": mesh("Box", "M_SawRod", shadows=False) + [fade("Rail")]},
        {"name": "Hit", "tag": "Sword", "position": [0, 0.35, 0],
         "components": [{"type": "BoxCollider", "m_isTrigger": True, "m_size": [6, 0.7, 1.6]}]}] + discs})

write("Course/ChainsawPlus", {"name": "ChainsawPlus", "tag": "ChainsawPlus",
    "components": [
        {"type": "BoxCollider", "m_isTrigger": True, "m_size": [0.9, 1.0, 0.9], "m_center": [0, 0.6, 0]},
        {"type": "Animation", "m_playAutomatically": False, "m_clip": {"m_name": "Take", "m_wrapMode": "Once", "m_tracks": [
            {"m_path": "Model", "m_property": "Scale", "m_times": [0, 0.12, 0.4], "m_values": [[1, 1, 1], [1.6, 1.6, 1.6], [0, 0, 0]]},
            {"m_path": "Model", "m_property": "Position", "m_times": [0, 0.4], "m_values": [[0, 0.75, 0], [0, 1.6, 0]]}]}},
        {"type": "ObjChainsawPlus", "m_anim": "", "m_plusIcon": "PlusIcon"}],
    "children": [
        # A big "+" turned to face the camera (which looks down at 32 degrees), dark rim behind a
        # bright face, bobbing and rocking on the spot so it catches the eye from far off.
        {"name": "Model", "position": [0, 0.75, 0],
         "components": [{"type": "Animation", "m_playAutomatically": True, "m_clip": {"m_name": "Idle", "m_wrapMode": "Loop", "m_tracks": [
             {"m_path": "Plus", "m_property": "Position", "m_times": [0, 0.6, 1.2], "m_values": [[0, 0, 0], [0, 0.12, 0], [0, 0, 0]]},
             {"m_path": "Plus", "m_property": "Rotation", "m_times": [0, 0.6, 1.2], "m_values": [[32, 0, -8], [32, 0, 8], [32, 0, -8]]}]}}],
         "children": [{"name": "Plus", "rotation": [32, 0, -8], "children": [
             {"name": "RimH", "position": [0, 0, 0.03], "scale": [0.74, 0.3, 0.06], "components": mesh("Box", "M_PickupRim", shadows=False)},
             {"name": "RimV", "position": [0, 0, 0.03], "scale": [0.3, 0.74, 0.06], "components": mesh("Box", "M_PickupRim", shadows=False)},
             {"name": "BarH", "scale": [0.6, 0.17, 0.08], "components": mesh("Box", "M_Pickup")},
             {"name": "BarV", "scale": [0.17, 0.6, 0.08], "components": mesh("Box", "M_Pickup")}]}]},
        {"name": "PlusIcon", "active": False, "components": [
            {"type": "RectTransform", "m_sizeDelta": [200, 160]},
            {"type": "Text", "m_text": "+", "m_fontSize": 130, "m_alignment": "MiddleCenter", "m_color": [0.35, 0.92, 1, 1],
             "m_raycastTarget": False},
            {"type": "Outline", "m_effectColor": [0.04, 0.1, 0.16, 1], "m_effectDistance": 6},
            # The icon first shows when the pick-up is taken.
            {"type": "ComponentPlaySE", "m_seIds": ["PickUp"]}]}]})

write("Course/CourseOut", {"name": "CourseOut", "tag": "CourseOut", "layer": IGN,
    "components": [{"type": "BoxCollider", "m_isTrigger": True}]})

write("Course/Goal", {"name": "Goal",
    "children": [
        {"name": "Pad", "tag": "Goal", "components": [
            {"type": "BoxCollider", "m_isTrigger": True, "m_size": [W, 0.6, 2], "m_center": [0, 0.3, 1]},
            {"type": "ObjGoal"}]},
        {"name": "Checker", "position": [0, 0.012, 1], "scale": [W, 0.02, 2], "components": mesh("Box", "M_Goal")},
        {"name": "PostL", "position": [-2.85, 1.6, 1], "scale": [0.3, 3.2, 0.3], "components": mesh("Box", "M_GoalPost")},
        {"name": "PostR", "position": [2.85, 1.6, 1], "scale": [0.3, 3.2, 0.3], "components": mesh("Box", "M_GoalPost")},
        {"name": "Banner", "position": [0, 3.25, 1], "scale": [6.0, 0.55, 0.2], "components": mesh("Box", "M_GoalPost")},
        {"name": "Flag", "position": [0, 3.25, 0.88], "scale": [5.2, 0.35, 0.05], "components": mesh("Box", "M_Goal")}]})
print("course ok")
