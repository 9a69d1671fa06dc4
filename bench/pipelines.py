"""The three pipelines under test, by the names the tables use."""

import vexlume


def inpaint_smooth(arguments):
    return vexlume.meshVerticeInpaint(*arguments, method="smooth")


def inpaint_forward(arguments):
    return vexlume.meshVerticeInpaint(*arguments, method="forward")


def color_smooth(arguments):
    return vexlume.meshVerticeColor(*arguments, method="smooth")


PIPELINES = {
    "inpaint/smooth": inpaint_smooth,
    "inpaint/forward": inpaint_forward,
    "color/smooth": color_smooth,
}

# Pipelines that run the smoothing passes (the others run the wavefront).
SMOOTHING = ("inpaint/smooth", "color/smooth")
