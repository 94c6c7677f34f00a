#!/usr/bin/env python3
"""Writes the encoder option presets the encoder options dialog reads.

One document per output kind (kind 0 has a second one for AV1). Section
"main" holds the size presets (object blocks of class "Preset", item "Sz"),
the lists of frame rates, audio bit rates and sample rates, the output
extension, the codecs (FFmpeg encoder names that Debian 12's FFmpeg carries)
and the quality rules; section "Defaults" the dialog's starting values. No
hardware ("Mac_") keys: Linux builds use no hardware encoders.

Files are UTF-8 with a byte-order mark and CR LF line ends.

Run from the checkout: python3 tools/gen_encoder_presets.py [output folder]
The folder defaults to resources/; commit the four encoder-*.ini files.
"""

import os
import sys

HD_SIZES = [("HD", "1280x720"), ("FullHD", "1920x1080"), ("UHD", "3840x2160")]
HD_RATES = "24,25,30,50,60"

DOCUMENTS = {
    "encoder-hd.ini": {
        "sizes": HD_SIZES,
        "main": [
            ("FPS", HD_RATES),
            ("AudRate", "128,160,192,224,256,320"),
            ("SampleRate", "44100,48000"),
            ("Ext", "mp4"),
            ("CorrRGB", "0"),
            ("CodecV", "libx264"),
            ("CodecA", "aac"),
            ("VidCmdLine", "-preset medium -profile:v high -pix_fmt yuv420p -movflags +faststart"),
            ("QualityPrefix", "-crf"),
            ("QualityRange", "34,20"),
        ],
        "defaults": [("Sz", "1920x1080"), ("SzPres", "1"), ("FPS", "30"), ("AudRate", "256"),
                     ("SampleRate", "48000"), ("Quality", "71"), ("Vidrate", "8000"), ("Preview", "10")],
    },
    "encoder-av1.ini": {
        "sizes": HD_SIZES,
        "main": [
            ("FPS", HD_RATES),
            ("AudRate", "128,160,192,224,256,320"),
            ("SampleRate", "44100,48000"),
            ("Ext", "mp4"),
            ("CorrRGB", "0"),
            ("CodecV", "libsvtav1"),
            ("CodecA", "aac"),
            ("VidCmdLine", "-preset 8 -pix_fmt yuv420p -movflags +faststart"),
            ("QualityPrefix", "-crf"),
            ("QualityRange", "50,24"),
        ],
        "defaults": [("Sz", "1920x1080"), ("SzPres", "1"), ("FPS", "30"), ("AudRate", "256"),
                     ("SampleRate", "48000"), ("Quality", "71"), ("Vidrate", "6000"), ("Preview", "10")],
    },
    "encoder-avi.ini": {
        "sizes": [("SD", "640x480"), ("PAL", "720x576"), ("HD", "1280x720")],
        "main": [
            ("FPS", "24,25,30"),
            ("AudRate", "128,160,192,256,320"),
            ("SampleRate", "44100,48000"),
            ("Ext", "avi"),
            ("CorrRGB", "1"),
            ("CodecV", "mpeg4"),
            ("CodecA", "libmp3lame"),
            ("VidCmdLine", "-vtag xvid"),
        ],
        "defaults": [("Sz", "720x576"), ("SzPres", "1"), ("FPS", "25"), ("AudRate", "192"),
                     ("SampleRate", "44100"), ("Quality", "71"), ("Vidrate", "4000"), ("Preview", "10")],
    },
    "encoder-mobile.ini": {
        "sizes": [("Small", "640x360"), ("HD", "1280x720")],
        "main": [
            ("FPS", "24,25,30"),
            ("AudRate", "96,128,160"),
            ("SampleRate", "44100,48000"),
            ("Ext", "mp4"),
            ("CorrRGB", "0"),
            ("CodecV", "libx264"),
            ("CodecA", "aac"),
            ("VidCmdLine", "-preset medium -profile:v main -pix_fmt yuv420p -movflags +faststart"),
            ("QualityPrefix", "-crf"),
            ("QualityRange", "36,22"),
            ("QualityAudHigh", "160"),
            ("QualityAudMedium", "128"),
            ("QualityAudLow", "96"),
        ],
        "defaults": [("Sz", "1280x720"), ("SzPres", "1"), ("FPS", "30"), ("AudRate", "128"),
                     ("SampleRate", "44100"), ("Quality", "71"), ("Vidrate", "2500"), ("Preview", "10")],
    },
}


def document_text(document):
    lines = ["[main]"]
    lines += [f"{key}={value}" for key, value in document["main"]]
    for name, size in document["sizes"]:
        lines += [f"object {name}:Preset", f"  Sz={size}", "end"]
    lines += ["", "[Defaults]"]
    lines += [f"{key}={value}" for key, value in document["defaults"]]
    return "\ufeff" + "\r\n".join(lines) + "\r\n"


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    os.makedirs(folder, exist_ok=True)
    for name, document in DOCUMENTS.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8", newline="") as out:
            out.write(document_text(document))


if __name__ == "__main__":
    main()
