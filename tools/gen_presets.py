#!/usr/bin/env python3
"""Writes the video preset packages' sources into resources/PresetList/.

"presetlist.data" names the packages (one section per package, its key
"PresetName" the translation key of the display name). Each package is a
folder holding "preset.xml" and its template document; the build zips the
folder into the bundle's Contents/Resources/PresetList/<name>.zylvc.

"Main": the frame size (global), a trimming group, fit mode, volume, mute
and background colour, each carried by a substitution key into the slide
template's video object (ImageIndex=1) or its background. The template
element's "name" is the package's file name: tasks store it and load the
package again by it.

Run from the checkout: python3 tools/gen_presets.py [output folder]
The folder defaults to resources/PresetList/; commit what it writes.
"""

import os
import sys

PRESET_LIST = """[Main]
PresetName=PresetMain
"""

PRESET_XML = """<?xml version="1.0" encoding="UTF-8"?>
<template name="Main" filename="Main.zyl">
  <body>
    <properties>
      <prop guid="Resolution" caption="PropResolution" subtype="Resolution" global="Yes" default="Auto"/>
      <prop guid="Trimming" caption="PropTrimming" calc="Duration">
        <prop guid="StartTime" caption="PropStartTime" subtype="time" default="0"/>
        <prop guid="Duration" caption="PropDuration" subtype="time" a="StartTime" b="EndTime"/>
        <prop guid="EndTime" caption="PropEndTime" subtype="time"/>
        <prop guid="trim" caption="PropTrim" subtype="trim" start="StartTime" duration="Duration" last="EndTime"/>
      </prop>
      <prop guid="FitMode" caption="PropFitMode" subtype="enum" default="fit">
        <prop guid="fit" caption="PropFitModeFit"/>
        <prop guid="fill" caption="PropFitModeFill"/>
      </prop>
      <prop guid="Volume" caption="PropVolume" subtype="function" a="0" b="200" dec="0" measure="UnitPercent" default="100"/>
      <prop guid="Mute" caption="PropMute" subtype="checkbox" default="0">
        <prop guid="0" caption="PropMuteOff"/>
        <prop guid="1" caption="PropMuteOn"/>
      </prop>
      <prop guid="BackColor" caption="PropBackColor" subtype="color" default="0,0,0,255"/>
    </properties>
    <slide>
      <sectionlink section="SlideTemplate"/>
      <subst section="Subst">
        <key guid="Trimming:StartTime" name="Clip:StartVideoTime"/>
        <key guid="Trimming:Duration" name="Clip:Duration"/>
        <key guid="FitMode" enum="fit">
          <key name="Clip:FitMode" value="PlaceInto"/>
        </key>
        <key guid="FitMode" enum="fill">
          <key name="Clip:FitMode" value="Cover"/>
        </key>
        <key guid="Volume" name="Clip:Volume"/>
        <key guid="Mute" enum="1">
          <key name="Clip:Mute" value="1"/>
        </key>
        <key guid="BackColor" name="Background:Color"/>
      </subst>
    </slide>
  </body>
</template>
"""

# The slide template's container is the show's root object ("Container" of
# class "Root"): the engine draws the objects of a slide only below its root.
# Lookups by name ignore case, so the builder finds it as "container".
# The clip's fit mode is written by name, the only form the video object
# reads: "PlaceInto" fits the clip with bands, "Cover" fills the frame and
# crops.
# The clip turns as its file says it is shown (a phone held upright records
# its picture on its side with a quarter turn to show).
# "Main" carries the project header the builder copies into every project:
# without its layout version the project opener refuses the project.
TEMPLATE = """[Main]
filetype=Project file of ZYL Orbis
ZylVersion=1.0 
globalversion=1
minorversion=34
type=save
opt_scr_width=1920
opt_scr_height=1080
opt_scr_hidercolor=0,0,0,255
[Subst]
object container:Container
  object Background:Rectangle
    Color=0,0,0,255
  end
end
[SlideTemplate]
object Container:Root
  object Background:Rectangle
    Color=0,0,0,255
    Left=0
    Top=0
    Width=1
    Height=1
  end
  object Clip:Video
    ImageIndex=1
    FileName=
    AutoRotate=1
    FitMode=PlaceInto
    Volume=100
  end
end
"""

FILES = {
    "presetlist.data": PRESET_LIST,
    os.path.join("Main", "preset.xml"): PRESET_XML,
    os.path.join("Main", "Main.zyl"): TEMPLATE,
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "PresetList")
    for name, text in FILES.items():
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
