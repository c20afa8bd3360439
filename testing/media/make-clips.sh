#!/usr/bin/env bash
# Makes the test clips beside this script with GStreamer's own encoders: a moving test pattern (the ball moves,
# so frames at different times differ) with a tone. The tone stops a little before the picture, so the clip's
# duration is the picture's. Needs gstreamer1.0-tools, -plugins-good, -plugins-ugly (x264enc), -libav (avenc_aac).
# Usage: testing/media/make-clips.sh   (rewrites the committed clips; the muxers stamp the time, so bytes differ per run)
set -euo pipefail
cd "$(dirname "$0")"

fps=25
# name seconds width height container video-bitrate(kbit/s)
clips=(
  "clip-2s 2 320 180 mp4 96"
  "clip-8s 8 320 180 mp4 48"
  "clip-720p 2 1280 720 mp4 160"
  "clip-2s 2 320 180 webm 96"
)

for clip in "${clips[@]}"; do
  read -r name seconds width height container kbits <<<"$clip"
  frames=$((seconds * fps))
  # 0.2 s less tone, in 1024-sample AAC frames at 44.1 kHz (and the same count of Vorbis buffers).
  tone_buffers=$(( (seconds * 44100 - 8820) / 1024 ))
  video="videotestsrc num-buffers=$frames pattern=ball motion=sweep background-color=0xff204080 !
    video/x-raw,width=$width,height=$height,framerate=$fps/1,format=I420"
  audio="audiotestsrc num-buffers=$tone_buffers samplesperbuffer=1024 freq=440 volume=0.2 !
    audio/x-raw,rate=44100,channels=1"
  out="$name.$container"
  if [[ $container == mp4 ]]; then
    eval gst-launch-1.0 -q $video ! x264enc bitrate=$kbits key-int-max=$((fps * 2)) speed-preset=medium \
      threads=1 ! video/x-h264,profile=main ! queue ! mux. \
      $audio ! audioconvert ! avenc_aac bitrate=32000 ! aacparse ! queue ! mux. \
      mp4mux name=mux ! filesink location="$out"
  else
    eval gst-launch-1.0 -q $video ! vp8enc target-bitrate=$((kbits * 1000)) keyframe-max-dist=$((fps * 2)) \
      deadline=1 threads=1 ! queue ! mux. \
      $audio ! audioconvert ! vorbisenc quality=0.1 ! queue ! mux. \
      webmmux name=mux ! filesink location="$out"
  fi
  echo "$out: $(stat -c %s "$out") bytes"
done

# clip-8s with its index ahead of its frames, as media made to play while it arrives is (the video track only).
gst-launch-1.0 -q filesrc location=clip-8s.mp4 ! qtdemux ! mp4mux faststart=true ! filesink location=clip-8s-faststart.mp4
echo "clip-8s-faststart.mp4: $(stat -c %s clip-8s-faststart.mp4) bytes"
