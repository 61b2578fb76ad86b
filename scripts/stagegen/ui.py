import os, sys; sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fmt import *

def ps(**kw):
    d = {"type": "ParticleSystem"}
    d.update(kw)
    return d

write("Effect/CuttingSpark", {"name": "CuttingSpark", "rotation": [-40, 180, 0], "components": [
    ps(m_duration=0.35, m_looping=False, m_startLifetime=0.3, m_startSpeed=4.5, m_startSize=0.07,
       m_startColor=[1, 0.95, 0.6, 1], m_endColor=[1, 0.35, 0.05, 0], m_gravityModifier=1.2, m_emissionRate=0,
       m_bursts=[{"m_time": 0, "m_count": 14}], m_maxParticles=40, m_coneAngle=55),
    {"type": "Renderer", "m_materialName": "M_Spark"}],
    "children": [{"name": "Chips", "components": [
        ps(m_duration=0.35, m_looping=False, m_startLifetime=0.5, m_startSpeed=2.5, m_startSize=0.06,
           m_startColor=[0.95, 0.75, 0.45, 1], m_endColor=[0.8, 0.6, 0.35, 0], m_gravityModifier=1.5, m_emissionRate=0,
           m_bursts=[{"m_time": 0, "m_count": 8}], m_maxParticles=20, m_coneAngle=70, m_randomSeed=3),
        {"type": "Renderer", "m_materialName": "M_Dust"}]}]})

write("Effect/Landing", {"name": "Landing", "rotation": [-90, 0, 0], "components": [
    ps(m_duration=0.5, m_looping=False, m_startLifetime=0.45, m_startSpeed=1.3, m_startSize=0.35,
       m_startColor=[1, 1, 1, 0.8], m_endColor=[1, 1, 1, 0], m_gravityModifier=-0.05, m_emissionRate=0,
       m_bursts=[{"m_time": 0, "m_count": 10}], m_maxParticles=20, m_coneAngle=80),
    {"type": "Renderer", "m_materialName": "M_Dust"}]})

# Speed lines, hung in front of the camera by the runner (its local placement is kept there).
write("Effect/Dash", {"name": "Dash", "position": [0, -2.2, 7], "rotation": [0, 180, 0], "components": [
    ps(m_duration=1, m_looping=True, m_startLifetime=0.35, m_startSpeed=9, m_startSize=0.06,
       m_startColor=[1, 1, 1, 0.7], m_endColor=[0.7, 0.9, 1, 0], m_emissionRate=40, m_maxParticles=60, m_coneAngle=35),
    {"type": "Renderer", "m_materialName": "M_Dash"}]})

def rect(**kw):
    d = {"type": "RectTransform"}
    d.update(kw)
    return d

STRETCH = dict(m_anchorMin=[0, 0], m_anchorMax=[1, 1], m_sizeDelta=[0, 0])

def text(s, size, color, align="MiddleCenter"):
    return {"type": "Text", "m_text": s, "m_fontSize": size, "m_alignment": align, "m_color": color, "m_raycastTarget": False}

# Every HUD text has a dark rim: it then reads over sky, grass, wood and the yellow goal alike.
INK = [0.06, 0.07, 0.12, 1]

def rim(width=5, shadow=(0, 0)):
    return {"type": "Outline", "m_effectColor": INK, "m_effectDistance": width, "m_shadowOffset": list(shadow)}

def label(s, size, color, width=5, text_id=None, shadow=(0, 0)):
    comps = [text(s, size, color), rim(width, shadow)]
    if text_id:
        comps.append({"type": "ComponentUITextSetTextLabel", "m_TextLabel": text_id})
    return comps

def confetti(name, color, seed):
    # A burst of 40 fast pieces at once, then a steady fall of slower ones.
    return {"name": name, "components": [
        ps(m_duration=2.5, m_looping=True, m_startLifetime=2.4, m_startSpeed=3.2, m_startSize=0.22,
           m_startColor=color, m_endColor=color[:3] + [0.6], m_gravityModifier=0.35, m_emissionRate=14,
           m_bursts=[{"m_time": 0, "m_count": 40}], m_maxParticles=120, m_coneAngle=75, m_randomSeed=seed),
        {"type": "Renderer", "m_materialName": "M_Confetti"}]}

write("Scene/MainGame/EffectStageClear", {"name": "EffectStageClear",
    "components": [rect(**STRETCH), {"type": "EffectStageClear", "m_confetti": "Confetti"},
                   {"type": "ComponentPlaySE", "m_seIds": ["StageClear"]}],
    "children": [
        # A dark band across the screen: the goal's yellow posts and banner never show through.
        {"name": "Band", "components": [rect(m_anchorMin=[0, 0.655], m_anchorMax=[1, 0.655], m_sizeDelta=[0, 230]),
                                         {"type": "Image", "m_color": [0.06, 0.07, 0.16, 0.72], "m_raycastTarget": False}]},
        # Narrow enough for the narrowest supported screen (9:19.5 shows about 980 canvas units).
        {"name": "Title", "components": [rect(m_anchorMin=[0.5, 0.655], m_anchorMax=[0.5, 0.655], m_sizeDelta=[940, 200])]
                                          + label("STAGE CLEAR!", 104, [1, 0.88, 0.2, 1], 7, shadow=(0, -3))},
        # Moved in front of the camera when the effect starts: a burst out of the top of the view
        # that then rains down.
        {"name": "Confetti", "rotation": [90, 0, 0], "children": [
            confetti("Red", [1, 0.25, 0.3, 1], 1), confetti("Yellow", [1, 0.85, 0.2, 1], 2),
            confetti("Blue", [0.3, 0.6, 1, 1], 3), confetti("Green", [0.35, 0.9, 0.4, 1], 4),
            confetti("White", [1, 1, 1, 1], 5)]}]})

write("Scene/MainGame/EffectGameOver", {"name": "EffectGameOver",
    "components": [rect(**STRETCH), {"type": "ComponentPlaySE", "m_seIds": ["Fall"]}],
    "children": [
        {"name": "Dim", "components": [rect(**STRETCH), {"type": "Image", "m_color": [0.1, 0, 0, 0.35], "m_raycastTarget": False}]},
        {"name": "Title", "components": [rect(m_anchorMin=[0.5, 0.6], m_anchorMax=[0.5, 0.6], m_sizeDelta=[940, 200])]
                                          + label("GAME OVER", 120, [1, 0.35, 0.3, 1], 7, shadow=(0, -3))},
        # What happens next, not something to press: a small line of plain text under the title.
        {"name": "Hint", "components": [rect(m_anchorMin=[0.5, 0.535], m_anchorMax=[0.5, 0.535], m_sizeDelta=[940, 80])]
                                         + label("Trying again...", 46, [0.92, 0.92, 0.95, 1], 4, "label_try_again")}]})

# The "hold and drag" hint over the lower part of the course, shown until the first touch.
hint = {"name": "Hint", "components": [rect(**STRETCH), {"type": "UIHoldDragHint", "m_content": "Hint/Content",
                                                        "m_hand": "Hint/Content/Hand", "m_swing": 190}],
        "children": [{"name": "Content", "components": [rect(**STRETCH)], "children": [
            {"name": "Track", "components": [rect(m_anchorMin=[0.5, 0.2], m_anchorMax=[0.5, 0.2], m_sizeDelta=[500, 14]),
                                              {"type": "Image", "m_color": [0.06, 0.07, 0.12, 0.55], "m_raycastTarget": False}]},
            {"name": "Hand", "components": [rect(m_anchorMin=[0.5, 0.2], m_anchorMax=[0.5, 0.2], m_pivot=[0.45, 0.9],
                                                 m_sizeDelta=[170, 170]),
                                            {"type": "Image", "m_sprite": "Textures/Hand", "m_raycastTarget": False}]},
            {"name": "Text", "components": [rect(m_anchorMin=[0.5, 0.27], m_anchorMax=[0.5, 0.27], m_sizeDelta=[940, 110])]
                                             + label("HOLD AND DRAG", 70, [1, 1, 1, 1], 6, "hint_hold_drag")}]}]}

# This stage's number, the next one's, and the runner's way to the goal between them.
def stage_dot(name, x, color):
    return {"name": name, "components": [
        rect(m_anchorMin=[0.5, 0.5], m_anchorMax=[0.5, 0.5], m_anchoredPosition=[x, 0], m_sizeDelta=[96, 96]),
        {"type": "Image", "m_sprite": "Textures/Circle", "m_color": color, "m_raycastTarget": False}],
        "children": [{"name": "Label", "components": [rect(**STRETCH)] + label("1", 50, [1, 1, 1, 1], 5)}]}

progress = {"name": "Progress", "components": [
        rect(m_anchorMin=[0.5, 1], m_anchorMax=[0.5, 1], m_pivot=[0.5, 1], m_anchoredPosition=[-20, -70], m_sizeDelta=[600, 100]),
        {"type": "UIStageProgress", "m_fill": "Progress/Bar/Fill", "m_textStageNo": "Progress/From/Label",
         "m_textNextStageNo": "Progress/To/Label"}],
    "children": [
        {"name": "Bar", "components": [rect(m_sizeDelta=[460, 34]),
                                       {"type": "Image", "m_color": [0.06, 0.07, 0.12, 0.75], "m_raycastTarget": False}],
         "children": [{"name": "Fill", "components": [
             rect(m_anchorMin=[0, 0], m_anchorMax=[0, 1], m_pivot=[0, 0.5], m_sizeDelta=[0, -10]),
             {"type": "Image", "m_color": [1, 0.72, 0.12, 1], "m_raycastTarget": False}]}]},
        stage_dot("From", -250, [0.78, 0.26, 0.02, 1]), stage_dot("To", 250, [0.2, 0.23, 0.33, 1])]}

write("Scene/MainGame/UIMainGame", {"name": "UIMainGame",
    "components": [rect(**STRETCH),
                   {"type": "UIMainGame", "m_btnRestart": "RestartButton", "m_textStageNo": "StageText",
                    "m_effStageClearTemplate": "Scene/MainGame/EffectStageClear",
                    "m_effGameOverTemplate": "Scene/MainGame/EffectGameOver"},
                   # The music runs for as long as the game's UI is there.
                   {"type": "ComponentPlayBGM", "m_bgmId": "Main"}],
    "children": [
        progress,
        {"name": "StageText", "components": [rect(m_anchorMin=[0.5, 1], m_anchorMax=[0.5, 1], m_pivot=[0.5, 1],
                                                   m_anchoredPosition=[-20, -175], m_sizeDelta=[600, 110])]
                                             + label("STAGE 1", 64, [1, 1, 1, 1], 5)},
        hint,
        {"name": "RestartButton", "components": [
            rect(m_anchorMin=[1, 1], m_anchorMax=[1, 1], m_pivot=[1, 1], m_anchoredPosition=[-30, -50], m_sizeDelta=[150, 150]),
            {"type": "Image", "m_sprite": "Textures/Circle", "m_color": [0.08, 0.09, 0.14, 0.88]},
            {"type": "Button", "m_targetGraphic": "RestartButton"}],
         "children": [{"name": "Label", "components": [rect(**STRETCH)] + label("RETRY", 36, [1, 1, 1, 1], 3, "word_retry")}]}]})

def button(name, anchor_y, label, calls, cls="UIButton", text_id=None):
    comps = [rect(m_anchorMin=[0.5, anchor_y], m_anchorMax=[0.5, anchor_y], m_sizeDelta=[420, 150]),
             {"type": "Image", "m_color": [1, 0.6, 0.1, 1]}]
    b = {"type": cls, "m_targetGraphic": name.split("/")[-1] and "", "m_onClick": {"m_persistentCalls": calls}}
    return comps, b

dialog_btn = lambda n, x, idx: {"name": n, "components": [
    rect(m_anchorMin=[0.5, 0], m_anchorMax=[0.5, 0], m_pivot=[0.5, 0], m_anchoredPosition=[x, 40], m_sizeDelta=[230, 100]),
    {"type": "Image", "m_color": [1, 0.6, 0.1, 1] if idx == 1 else [0.55, 0.55, 0.6, 1]},
    {"type": "UIButton", "m_targetGraphic": f"ExitDialog/Window/{n}", "m_btnText": f"ExitDialog/Window/{n}/Label",
     "m_btnTextId": "word_yes" if idx == 1 else "word_no",
     "m_onClick": {"m_persistentCalls": [{"m_target": "ExitDialog", "m_method": "UIDialogBase.OnClick", "m_int": idx}]}}],
    "children": [{"name": "Label", "components": [rect(**STRETCH), text("", 50, [1, 1, 1, 1])]}]}

write("Scene/Title/UITitle", {"name": "UITitle",
    "components": [rect(**STRETCH), {"type": "UITitle", "m_btnStart": "StartButton", "m_dialog": "ExitDialog"}],
    "children": [
        {"name": "Logo", "components": [rect(m_anchorMin=[0.5, 0.7], m_anchorMax=[0.5, 0.7], m_sizeDelta=[1000, 240]),
                                         text("TIMBERDASH", 140, [1, 0.75, 0.15, 1])]},
        {"name": "Tagline", "components": [rect(m_anchorMin=[0.5, 0.63], m_anchorMax=[0.5, 0.63], m_sizeDelta=[1000, 100]),
                                            text("RUN. SAW. REPEAT.", 54, [1, 1, 1, 0.9])]},
        {"name": "StartButton", "components": [
            rect(m_anchorMin=[0.5, 0.3], m_anchorMax=[0.5, 0.3], m_sizeDelta=[460, 160]),
            {"type": "Image", "m_color": [1, 0.6, 0.1, 1]},
            {"type": "Button", "m_targetGraphic": "StartButton"}],
         "children": [{"name": "Label", "components": [rect(**STRETCH), text("START", 72, [1, 1, 1, 1])]}]},
        {"name": "ExitDialog", "components": [
            rect(**STRETCH),
            {"type": "Canvas", "m_overrideSorting": True, "m_sortingOrder": 50},
            {"type": "CanvasGroup", "m_alpha": 0, "m_interactable": False, "m_blocksRaycasts": False},
            {"type": "UIDialogBase", "m_Canvas": "ExitDialog", "m_CanvasGroup": "ExitDialog",
             "m_WindowRectTrans": "ExitDialog/Window", "m_FadeImage": "ExitDialog/Fade",
             "m_btnList": ["ExitDialog/Window/BtnNo", "ExitDialog/Window/BtnYes"],
             "m_textList": ["ExitDialog/Window/Message"], "m_dialogStyle": "YES_NO"}],
         "children": [
             {"name": "Fade", "components": [
                 rect(**STRETCH), {"type": "Image", "m_color": [0, 0, 0, 0.5]},
                 {"type": "Button", "m_onClick": {"m_persistentCalls": [{"m_target": "ExitDialog", "m_method": "UIDialogBase.OnClickBG"}]}}]},
             {"name": "Window", "components": [rect(m_sizeDelta=[760, 460]), {"type": "Image", "m_color": [0.97, 0.95, 0.9, 1]}],
              "children": [
                  {"name": "Message", "components": [
                      rect(m_anchorMin=[0.5, 1], m_anchorMax=[0.5, 1], m_pivot=[0.5, 1], m_anchoredPosition=[0, -60], m_sizeDelta=[680, 180]),
                      text("Quit the game?", 60, [0.15, 0.12, 0.1, 1])]},
                  dialog_btn("BtnNo", -150, 0), dialog_btn("BtnYes", 150, 1)]}]}]})

# In SeID order: the value of an id is its index here. The board cut's three layers and the idle
# buzz can all play at once, so there is a loop channel for each and one spare.
SE_NAMES = ["CutPole", "CutBoard1", "CutBoard2", "CutBoard3", "PickUp", "BladeBreak", "PillarHit", "Fall",
            "StageClear", "ChainsawIdle"]

# Boot: the services, the canvases, the camera and the light. The scene manager comes last: its
# creation hook builds the first stage, which needs every other service alive by then.
boot = {"name": "Boot", "children": [
    # 80 degrees up a 9:16 picture is about 52 across: the course shows from wall to wall at the
    # runner's depth, so a runner and its blades at a wall stay in the picture. The camera stays
    # fixed sideways: steering reads where the finger's ray meets a surface at the runner, so a
    # camera sliding after the runner would push it further along with a still finger.
    {"name": "Main Camera", "tag": "MainCamera", "position": [0, 5, -5], "rotation": [32, 0, 0], "components": [
        {"type": "Camera", "m_fieldOfView": 80, "m_nearClipPlane": 0.1, "m_farClipPlane": 50,
         "m_backgroundColor": [0.55, 0.8, 0.98, 1]},
        {"type": "CameraTrackTarget", "m_basePosition": [0, 5, -5], "m_baseRotation": [32, 0, 0],
         "m_fixX": True, "m_fixY": False, "m_fixZ": False,
         "m_chaseTimeLagX": False, "m_chaseTimeLagY": True, "m_chaseTimeLagZ": False},
        {"type": "CameraAspectSetting", "m_baseWidth": 9, "m_baseHeight": 16}]},
    {"name": "Directional Light", "rotation": [50, -30, 0], "components": [
        {"type": "Light", "m_color": [1, 0.97, 0.9, 1], "m_intensity": 1.0, "m_shadows": True, "m_shadowStrength": 0.55,
         "m_shadowDistance": 30, "m_ambientColor": [0.55, 0.6, 0.68, 1]}]},
    {"name": "Canvas", "components": [
        rect(), {"type": "Canvas", "m_renderMode": "ScreenSpaceOverlay", "m_referenceResolution": [1080, 1920],
                 "m_matchWidthOrHeight": 0.5}]},
    # The fade covers every other UI: its own canvas, sorted on top.
    {"name": "FadeCanvas", "components": [
        rect(), {"type": "Canvas", "m_renderMode": "ScreenSpaceOverlay", "m_referenceResolution": [1080, 1920],
                 "m_matchWidthOrHeight": 0.5, "m_overrideSorting": True, "m_sortingOrder": 100},
        {"type": "FadeGUI", "m_FadeImage": "FadeCanvas/FadeImage", "m_FadeImageRenderer": "FadeCanvas/FadeImage"}],
     "children": [{"name": "FadeImage", "components": [
         rect(**STRETCH), {"type": "CustomImage", "m_color": [0, 0, 0, 1], "m_raycastTarget": False, "m_RaycastEnable": False},
         {"type": "CanvasRenderer"}]}]},
    {"name": "Services", "components": [
        {"type": "ResourcesManager", "dontDestroyOnLoad": True},
        {"type": "FadeManager", "dontDestroyOnLoad": True, "m_fade": "FadeCanvas"},
        {"type": "CanvasManager", "dontDestroyOnLoad": True, "m_canvasMain": "Canvas", "m_canvasList": ["Canvas", "FadeCanvas"]},
        {"type": "EffectManager", "dontDestroyOnLoad": True,
         "m_effectTemplateList": ["Effect/CuttingSpark", "Effect/Landing", "Effect/Dash"]},
        {"type": "MeshSliceManager", "dontDestroyOnLoad": True}]},
    # Every channel on an object of its own: a lifetime expiry finds its channel by the object.
    {"name": "Sound", "components": [
        {"type": "SoundManager", "dontDestroyOnLoad": True,
         "m_seList": ["Sound/" + n for n in SE_NAMES], "m_bgmList": ["Sound/Music"],
         "m_loopSeChannel": [f"Sound/Loop{i}" for i in range(5)],
         "m_oneShotSeChannel": [f"Sound/OneShot{i}" for i in range(5)], "m_bgmChannel": "Sound/Bgm"}],
     "children": [{"name": f"Loop{i}", "components": [{"type": "AudioSource", "m_loop": True, "m_playOnAwake": False, "m_volume": 0.8}]} for i in range(5)]
               + [{"name": f"OneShot{i}", "components": [{"type": "AudioSource", "m_loop": False, "m_playOnAwake": False, "m_volume": 1.0}]} for i in range(5)]
               + [{"name": "Bgm", "components": [{"type": "AudioSource", "m_loop": True, "m_playOnAwake": False, "m_volume": 0.45}]}]},
    {"name": "GameSceneManager", "components": [{"type": "GameSceneManager", "dontDestroyOnLoad": True}]}]}
write("Boot", boot)
print("ui ok")
