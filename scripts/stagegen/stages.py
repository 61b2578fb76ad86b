import os, sys; sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fmt import *

class Stage:
    def __init__(self, no, start_y=0.0):
        self.no = no
        self.items = []
        self.start_y = start_y
        self.stripe = 0

    def place(self, tpl, name, pos, rot=None, scale=None):
        o = {"template": tpl, "name": name, "position": r(pos)}
        if rot:
            o["rotation"] = rot
        if scale:
            o["scale"] = r(scale)
        self.items.append(o)

    def ground(self, z0, z1, y=0.0, stripe=10.0):
        z = z0
        while z < z1 - 1e-6:
            l = min(stripe, z1 - z)
            tpl = "Course/Ground" if self.stripe % 2 == 0 else "Course/GroundAlt"
            self.place(tpl, f"Ground_{len(self.items)}", [0, y, z], scale=[1, 1, l])
            self.stripe += 1
            z += l

    def gap(self, z0, z1, y=0.0):
        self.gap_y = y
        # Falling into a gap ends the run a little below the course.
        # Its top sits just below the ground and it reaches a little under both edges, so a runner
        # that drops in is out before it can catch on the far cliff.
        self.place("Course/CourseOut", f"CourseOut_{len(self.items)}", [0, self.gap_y - 2.4, (z0 + z1) / 2],
                   scale=[12, 4.2, z1 - z0 + 0.6])

    def board(self, kind, z, y=0.0, x=0.0):
        self.place("Course/" + kind, f"{kind}_{len(self.items)}", [x, y, z])

    def side_board(self, side, z, y=0.0, deep=False):
        kind = ("BoardDeepSide" if deep else "BoardSide") + side
        self.board(kind, z, y, -2.1 if side == "L" else 2.1)

    def pillar(self, x, z, y=0.0):
        self.place("Course/Pillar", f"Pillar_{len(self.items)}", [x, y + 1.5, z])

    def row(self, open_side, z, y=0.0):
        # Five pillars across the course with one way through at a wall; too close for a body.
        xs = [-2.55, -1.65, -0.75, 0.15, 1.05] if open_side == "R" else [-1.05, -0.15, 0.75, 1.65, 2.55]
        for x in xs:
            self.pillar(x, z, y)

    def danger(self, x, z, y=0.0):
        self.place("Course/PillarDanger", f"PillarDanger_{len(self.items)}", [x, y + 1.2, z])

    def saw(self, side, z, y=0.0):
        if side == "R":
            self.place("Course/SawSide", f"SawR_{len(self.items)}", [3.0, y, z])
        else:
            self.place("Course/SawSide", f"SawL_{len(self.items)}", [-3.0, y, z], rot=[0, 180, 0])

    def ceiling(self, z0, z1, bottom):
        z = z0 + 0.8
        while z <= z1 - 0.8 + 1e-6:
            self.place("Course/SawCeiling", f"SawCeiling_{len(self.items)}", [0, bottom, z])
            z += 1.6

    def pickup(self, x, z, y=0.0):
        self.place("Course/ChainsawPlus", f"ChainsawPlus_{len(self.items)}", [x, y, z])

    def goal(self, z, y=0.0):
        self.place("Course/Goal", "Goal", [0, y, z])

    def write(self, z_end):
        root = {"name": f"Stage_{self.no}", "components": [{"type": "StageController"}], "children": [
            {"template": "Chara/PlayerController", "name": "PlayerController"},
            {"template": "Chara/Runner", "name": "Runner", "position": [0, r(self.start_y + 0.02), 1]},
            # Whatever falls off the course ends up here.
            {"template": "Course/CourseOut", "name": "CourseOutFloor", "position": [0, -12, z_end / 2], "scale": [40, 2, z_end + 40]},
        ] + self.items}
        write(f"Scene/MainGame/Stage/Stage_{self.no}", root)

# 1: cut boards, take pick-ups. Runs straight through if you like; steering gets more out of it.
s = Stage(1)
s.ground(-8, 108)
s.pickup(0, 9)
s.board("BoardLow", 16)
s.pickup(0, 25); s.pickup(0.9, 29)
s.board("BoardLow", 37)
s.pickup(-1.2, 46); s.pickup(-1.2, 49)
s.board("BoardLow", 57)
s.pickup(1.6, 66)
s.side_board("R", 72)
s.pickup(0, 80)
s.board("BoardLow", 86)
s.goal(100)
s.write(108)

# 2: pillars. Rows with one way through, a slalom, pillars to cut on the way past.
s = Stage(2)
s.ground(-8, 106.5)
s.ground(108.5, 122)
s.pickup(0, 10)
s.board("BoardLow", 16)
s.pillar(-1.5, 27); s.pillar(1.5, 27)
s.row("R", 37)
s.pickup(2.1, 44)
s.row("L", 53)
s.pickup(-2.1, 59)
s.board("BoardLow", 66)
s.pillar(-1.5, 77); s.pillar(0, 77); s.pillar(1.5, 77)
s.pickup(1.0, 82)
s.row("R", 89)
s.pillar(-1.2, 98); s.pillar(1.2, 101)
# The last gap has no board: only cutting the pillars at its edge lifts the runner across.
s.pillar(1.7, 105.4); s.pillar(1.7, 106.2)
s.gap(106.5, 108.5)
s.goal(112)
s.write(122)

# 3: gaps, crossed by the lift of a cut; the boards before them stand at one wall.
s = Stage(3)
s.ground(-8, 24.5)
s.pickup(-1.8, 8)
s.board("BoardLow", 14)
s.side_board("R", 24.0); s.gap(24.5, 27.0)
s.ground(27.0, 50.5)
s.pickup(1.8, 33)
s.row("L", 40)
s.side_board("L", 50.0); s.gap(50.5, 53.0)
s.ground(53.0, 82.0)
s.pickup(-1.8, 58); s.pickup(1.8, 64)
s.board("BoardLow", 70)
s.side_board("R", 80.0, deep=True); s.gap(82.0, 85.0)
s.ground(85.0, 100.5)
s.pillar(-1.5, 92); s.pillar(1.5, 92)
s.side_board("L", 100.0); s.gap(100.5, 103.0)
s.ground(103.0, 120)
s.goal(112)
s.write(120)

# 4: dangerous pillars: each one breaks the blades, and without blades it is the end.
s = Stage(4)
s.ground(-8, 128)
s.pickup(0, 9)
s.danger(0, 17)
s.pickup(-1.5, 23)
s.danger(-1.2, 30); s.danger(1.2, 30)
s.board("BoardLow", 38)
s.danger(0, 47)
s.danger(-1.6, 52); s.danger(1.6, 56)
s.pickup(0, 61)
s.danger(-2.2, 67); s.danger(-0.9, 67); s.danger(0.9, 71); s.danger(2.2, 71)
s.board("BoardLow", 78)
s.danger(0, 87); s.pickup(-1.8, 90); s.pickup(1.8, 90)
s.danger(-1.3, 95); s.danger(1.3, 95)
s.danger(0, 103)
s.danger(0, 110)
s.danger(0, 114)
s.goal(118)
s.write(128)

# 5: saws at the walls take the blades short; dangerous pillars push you towards them.
s = Stage(5)
s.ground(-8, 138)
s.pickup(0, 9)
s.board("BoardLow", 15)
s.saw("R", 24); s.saw("L", 28)
s.danger(0, 34)
s.pickup(1.6, 38)
s.saw("R", 42); s.saw("L", 42)
s.danger(-1.3, 49); s.danger(1.3, 49)
s.pickup(0, 54)
s.board("BoardLow", 60)
s.saw("L", 70); s.danger(0.6, 70)
s.saw("R", 78); s.danger(-0.6, 78)
s.pickup(-1.6, 84)
s.danger(0, 90)
s.saw("R", 96); s.saw("L", 99)
s.danger(0, 106)
s.pickup(1.6, 112)
s.saw("R", 118); s.saw("L", 118); s.danger(0, 118)
s.board("BoardLow", 123)
s.goal(130)
s.write(138)

# 6: climbing: tall boards in front of each step up; the cut carries the runner over the step.
s = Stage(6)
s.ground(-8, 20.5)
s.pickup(0, 9)
s.board("BoardTall", 17.6)                   # back at 19, wall at 19.45
s.ground(20.5, 48.5, y=1.5)
s.pickup(1.5, 26, y=1.5)
s.danger(0, 32, y=1.5)
s.pillar(-1.5, 38, y=1.5); s.pillar(1.8, 38, y=1.5)
s.board("BoardTall", 45.6, y=1.5)            # back at 47
s.ground(48.5, 76, y=3.0)
s.pickup(-1.5, 54, y=3.0)
s.danger(0, 60, y=3.0)
s.pickup(2.1, 65, y=3.0)
s.danger(0, 71, y=3.0)
s.ground(76, 99.5, y=1.5)                     # a drop back down
s.danger(-1.4, 84, y=1.5); s.danger(1.4, 84, y=1.5)
s.board("BoardTall", 96.6, y=1.5)            # back at 98
s.ground(99.5, 140, y=3.0)
s.pickup(0, 106, y=3.0)
s.danger(0, 114, y=3.0)
s.row("L", 121, y=3.0)
s.goal(130, y=3.0)
s.write(140)

# 7: descending: climb up twice, then drop into wood blocks with saws hanging over them; tilt down
# and cut your way down. (Every stage starts at ground level: the camera eases up and down, and
# the controller takes the runner's place on screen when the stage starts.)
s = Stage(7)
s.ground(-8, 15.5)
s.pickup(0, 8)
s.board("BoardTall", 12.6)                   # climb: back at 14
s.ground(15.5, 33.5, y=1.5)
s.pickup(1.2, 22, y=1.5)
s.board("BoardTall", 30.6, y=1.5)            # climb: back at 32
s.ground(33.5, 50, y=3.0)
s.pickup(0, 40, y=3.0)
s.danger(-1.3, 44, y=3.0); s.danger(1.3, 44, y=3.0)
s.ground(50, 79.5)
s.board("BoardBlock", 50)                    # 3 high, 3.5 deep: back at 53.5
s.ceiling(52.5, 55.7, 3.6)
s.pickup(1.5, 62)
s.danger(0, 67)
s.board("BoardTall", 76.6)                   # climb: back at 78
s.ground(79.5, 93.5, y=1.5)
s.danger(0, 86, y=1.5)
s.board("BoardTall", 90.6, y=1.5)            # climb: back at 92
s.ground(93.5, 106, y=3.0)
s.pickup(0, 99, y=3.0)
s.ground(106, 162)
s.board("BoardBlock", 106)                   # back at 109.5
s.ceiling(108.5, 111.7, 3.6)
s.pickup(-1.6, 120); s.pickup(1.6, 124)
s.saw("R", 130); s.saw("L", 134)
s.danger(0, 140)
s.board("BoardLow", 146)
s.goal(152)
s.write(162)

# 8: everything together.
s = Stage(8)
s.ground(-8, 26.5)
s.pickup(0, 8)
s.board("BoardLow", 13)
s.danger(0, 20)
s.side_board("L", 26.0); s.gap(26.5, 29.0)
s.ground(29.0, 44.0)
s.pickup(-1.8, 33); s.row("R", 38)
s.board("BoardTall", 41.6)                   # back at 43: climb
s.ground(44.5, 64.5, y=1.5)
s.saw("R", 50, y=1.5); s.saw("L", 53, y=1.5)
s.danger(0, 56, y=1.5)
s.pickup(1.4, 60, y=1.5)
s.side_board("R", 64.0, y=1.5); s.gap(64.5, 67.0, y=1.5)
s.ground(67.0, 80, y=1.5)
s.pillar(-1.5, 72, y=1.5); s.pillar(0, 72, y=1.5); s.pillar(1.5, 72, y=1.5)
s.ground(80, 119.5)
s.board("BoardBlock", 80)                    # into the block from the side: back at 83.5
s.ceiling(82, 87, 3.4)
s.pickup(0, 93)
s.danger(-1.3, 98); s.danger(1.3, 98)
s.saw("R", 104); s.saw("L", 104)
s.danger(0, 110)
s.side_board("R", 117.5, deep=True); s.gap(119.5, 122.5)
s.ground(122.5, 178)
s.pickup(-1.6, 128); s.row("L", 134)
s.danger(-0.9, 141); s.danger(0.9, 145)
s.saw("L", 150); s.pickup(1.6, 152)
s.board("BoardLow", 158)
s.danger(0, 164)
s.goal(170)
s.write(178)
print("stages ok")
