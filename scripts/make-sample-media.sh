#!/bin/sh
# Makes the bundled sample media that the simulated phone serves by default: a dozen generated
# pictures and two short generated videos. Needs ImageMagick (convert) and ffmpeg (for videos).
# Usage: scripts/make-sample-media.sh [output folder]   (default: assets/sample-media)
set -eu

out=${1:-$(dirname "$0")/../assets/sample-media}
font=DejaVu-Sans-Bold
mkdir -p "$out/DCIM/Camera" "$out/Pictures/Screenshots" "$out/Pictures/Wallpapers"

# picture FILE SIZE FROM TO LABEL [extra convert options]
picture() {
    file=$1 size=$2 from=$3 to=$4 label=$5
    shift 5
    convert -size "$size" "gradient:$from-$to" "$@" \
        -gravity center -font "$font" -pointsize 64 -fill white -stroke '#00000080' \
        -strokewidth 2 -annotate +0+0 "$label" \
        -strip -quality 78 "$out/$file"
}

picture DCIM/Camera/IMG_20240501_091512.jpg 1600x1200 '#1e3c72' '#2a5298' 'Orrila sample 1' \
    -fill '#ffffff40' -draw 'circle 400,300 400,520'
picture DCIM/Camera/IMG_20240502_184033.jpg 1200x1600 '#f7971e' '#ffd200' 'Orrila sample 2' \
    -fill '#c0392b' -draw 'rectangle 200,1100 1000,1400'
picture DCIM/Camera/IMG_20240503_120001.jpg 1920x1080 '#11998e' '#38ef7d' 'Orrila sample 3' \
    -fill '#0b5345' -draw 'polygon 0,1080 640,500 1280,1080' -draw 'polygon 900,1080 1500,420 1920,1080'
picture DCIM/Camera/IMG_20240504_071245.jpg 1080x1920 '#fc466b' '#3f5efb' 'Orrila sample 4' \
    -fill '#ffffff30' -draw 'circle 540,600 540,900'
picture DCIM/Camera/IMG_20240505_201530.jpg 1024x1024 '#0f2027' '#2c5364' 'Orrila sample 5' \
    -fill '#f1c40f' -draw 'circle 780,240 780,320'
picture DCIM/Camera/PANO_20240506_153000.jpg 2400x800 '#83a4d4' '#b6fbff' 'Orrila sample 6' \
    -fill '#5d6d7e' -draw 'polygon 0,800 300,450 600,650 900,380 1300,700 1700,420 2100,640 2400,500 2400,800'
picture DCIM/Camera/IMG_20240507_110808.jpg 640x480 '#8e2de2' '#4a00e0' 'sample 7'
picture Pictures/Wallpapers/orrila-sample-8.jpg 1440x2560 '#000428' '#004e92' 'Orrila sample 8' \
    -fill '#ffffff' -draw 'point 200,300' -draw 'circle 1100,500 1100,506' -draw 'circle 300,1900 300,1904'
picture Pictures/Wallpapers/orrila-sample-9.jpg 1280x720 '#e96443' '#904e95' 'Orrila sample 9'
picture Pictures/orrila-sample-10.jpg 900x1200 '#43cea2' '#185a9d' 'sample 10' \
    -fill none -stroke white -strokewidth 12 -draw 'roundrectangle 100,100 800,1100 60,60'

# Screenshots are PNG with flat colours, as on a phone.
convert -size 720x1600 xc:'#fafafa' \
    -fill '#1a73e8' -draw 'rectangle 0,0 720,160' \
    -fill '#e8eaed' -draw 'roundrectangle 40,220 680,420 24,24' -draw 'roundrectangle 40,460 680,660 24,24' \
    -draw 'roundrectangle 40,700 680,900 24,24' \
    -gravity north -font "$font" -pointsize 40 -fill white -annotate +0+55 'Orrila sample 11' \
    -strip "$out/Pictures/Screenshots/Screenshot_20240508-093000.png"
convert -size 512x512 xc:none -fill '#e74c3c' -draw 'circle 256,256 256,40' \
    -fill white -gravity center -font "$font" -pointsize 48 -annotate +0+0 'sample 12' \
    -strip "$out/Pictures/orrila-sample-12.png"

if command -v ffmpeg >/dev/null 2>&1; then
    ffmpeg -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=4 \
        -f lavfi -i sine=frequency=440:duration=4 -c:v libx264 -preset veryslow -crf 32 \
        -pix_fmt yuv420p -c:a aac -b:a 48k -movflags +faststart -shortest \
        "$out/DCIM/Camera/VID_20240509_170000.mp4"
    # Portrait, no sound, with the index at the end of the file as many cameras write it.
    ffmpeg -loglevel error -y -f lavfi -i smptebars=size=360x640:rate=25:duration=2.5 \
        -c:v libx264 -preset veryslow -crf 34 -pix_fmt yuv420p \
        "$out/DCIM/Camera/VID_20240510_081500.mp4"
else
    echo "ffmpeg not found: no sample videos made" >&2
fi

cat >"$out/LICENSE.txt" <<'TXT'
The pictures and videos in this folder were generated for the Orrila project by
scripts/make-sample-media.sh (ImageMagick gradients, shapes and text; ffmpeg test patterns).
They are released under CC0 1.0 Universal (public domain dedication):
https://creativecommons.org/publicdomain/zero/1.0/
TXT
