# Sourced by the measuring scripts: the clips a presentation is measured with, made by
# ffmpeg's own generators and encoded as a teacher encodes (x264 veryfast, no B-frames, a key
# frame every second), as raw H.264 streams, which is what the development teacher sends.
#
#   make_measuring_clip KIND WIDTH HEIGHT FPS SECONDS FILE
#
# KIND is one of
#   desktop   a still desktop (a background, two windows, a task bar) with one window that
#             plays a moving picture and drifts slowly: a small part changes in each frame
#   changing  a moving colour gradient: every pixel changes in every frame
#   testsrc2  ffmpeg's moving test pattern
make_measuring_clip() {
  local kind=$1 width=$2 height=$3 fps=$4 seconds=$5 file=$6 graph
  case "$kind" in
    desktop)
      # Sizes relative to the picture, so that every resolution shows the same desktop.
      local inset_w=$((width / 3 / 2 * 2)) inset_h=$((height / 3 / 2 * 2))
      graph="color=c=0x2f5d8a:s=${width}x${height}:r=$fps,
        drawbox=x=iw*0.06:y=ih*0.08:w=iw*0.42:h=ih*0.55:c=0xf0f0f0:t=fill,
        drawbox=x=iw*0.06:y=ih*0.08:w=iw*0.42:h=ih*0.035:c=0x3c3c3c:t=fill,
        drawbox=x=iw*0.08:y=ih*0.16:w=iw*0.3:h=ih*0.012:c=0x909090:t=fill,
        drawbox=x=iw*0.08:y=ih*0.2:w=iw*0.34:h=ih*0.012:c=0x909090:t=fill,
        drawbox=x=iw*0.08:y=ih*0.24:w=iw*0.26:h=ih*0.012:c=0x909090:t=fill,
        drawbox=x=iw*0.52:y=ih*0.12:w=iw*0.4:h=ih*0.6:c=0xe8e8e8:t=fill,
        drawbox=x=0:y=ih*0.95:w=iw:h=ih*0.05:c=0x202020:t=fill[desk];
        testsrc2=s=${inset_w}x${inset_h}:r=$fps[inset];
        [desk][inset]overlay=x='W*0.55+W*0.03*sin(t/2)':y='H*0.2':shortest=0"
      ;;
    changing)
      # The gradient drifts sideways, its hue turns, and its brightness goes up and down a
      # little from each frame to the next: hardly a pixel keeps its value (under 1 % of the
      # luma), yet the clip compresses as a moving picture does (grain would not).
      graph="gradients=s=${width}x${height}:r=$fps:speed=0.05:n=6,scroll=h=0.003,
        hue=H=t*3:b='mod(n\,2)*0.4'"
      ;;
    testsrc2) graph="testsrc2=s=${width}x${height}:r=$fps" ;;
    *) echo "make_measuring_clip: unknown kind $kind" >&2; return 2 ;;
  esac
  ffmpeg -hide_banner -nostdin -loglevel error -y -filter_complex "$graph" -t "$seconds" \
    -c:v libx264 -preset veryfast -bf 0 -g "$fps" -keyint_min "$fps" -sc_threshold 0 \
    -pix_fmt yuv420p -f h264 "$file"
}
