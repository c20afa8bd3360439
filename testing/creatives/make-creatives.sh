#!/usr/bin/env bash
# Makes the creatives beside this script: the advertisers' pictures in the formats' shapes and their app icons
# (qor-make-creatives, the SDK's own drawing), and short clips whose frames it draws, encoded with GStreamer's own
# encoders (H.264 in MP4 with a silent AAC track, as ads carry). Nothing is downloaded.
# Needs a release tree (build/release) and gstreamer1.0-tools, -plugins-good, -plugins-ugly, -libav.
# Usage: testing/creatives/make-creatives.sh   (rewrites the committed creatives; the muxer stamps the time)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cmake --build "$root/build/release" --target qor-make-creatives >/dev/null
make=$root/build/release/qor-make-creatives

rm -f "$here"/*.jpg "$here"/*.mp4
"$make" pictures "$here"

# The tall clips fill a phone's screen (1170 x 2532 pixels): drawn at 1080 x 1920 and encoded at 1200 kbps, their
# words stay sharp there, at about 0.85 MB a clip.
fps=25
"$make" clips | while read -r name width height seconds; do
  audio_buffers=$(( (seconds * 44100 - 8820) / 1024 ))
  "$make" frames "$name" "$fps" |
    gst-launch-1.0 -q fdsrc fd=0 blocksize=$((width * height * 4)) ! \
      rawvideoparse width="$width" height="$height" format=rgba framerate=$fps/1 ! videoconvert ! \
      video/x-raw,format=I420 ! x264enc bitrate=$(( width * height > 2000000 ? 1200 : width * height > 400000 ? 300 : 260 )) key-int-max=$((fps * 2)) speed-preset=slow threads=1 ! \
      video/x-h264,profile=main ! queue ! mux. \
      audiotestsrc wave=silence num-buffers=$audio_buffers samplesperbuffer=1024 ! \
      audio/x-raw,rate=44100,channels=1 ! audioconvert ! avenc_aac bitrate=32000 ! aacparse ! queue ! mux. \
      mp4mux name=mux ! filesink location="$here/$name.mp4"
  echo "$name.mp4: $(stat -c %s "$here/$name.mp4") bytes"
done
echo "pictures: $(ls "$here"/*.jpg | wc -l), $(du -ch "$here"/*.jpg | tail -1 | cut -f1)"
