#!/bin/sh
# A 6,000 x 4,000 PSD of a background and two layers with transparency and
# offsets (RLE, 8 bits), made by ImageMagick: its convert flattening the
# layers and reading the composite, on one core, beside bench_PsdDecode
# reading the composite and every layer of the same file. Usage:
#   bench/compare-psd-imagemagick.sh BUILD_DIR [WORK_DIR]
set -eu
build=${1:?build directory with bin/bench_PsdDecode}
work=${2:-${TMPDIR:-/tmp}/psd-compare}
mkdir -p "$work"
. "$(dirname "$0")/imagemagick-policy.sh"
file="$work/layered.psd"
if [ ! -f "$file" ]; then
  im -size 6000x4000 gradient:'#204080'-'#f0c010' -depth 8 "$work/bg.miff"
  im -size 4000x3000 radial-gradient:'rgba(200,40,40,1)'-'rgba(40,200,40,0.2)' -repage +500+400 -depth 8 "$work/one.miff"
  im -size 3000x2000 pattern:checkerboard -alpha set -channel A -evaluate set 60% +channel -repage +2500+1800 \
     -depth 8 "$work/two.miff"
  im \( "$work/bg.miff" "$work/one.miff" "$work/two.miff" -flatten \) "$work/bg.miff" "$work/one.miff" \
     "$work/two.miff" -type TrueColorAlpha -compress RLE "$file"
fi
seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
flatten=$(seconds convert -limit thread 1 "$file" -delete 0 -flatten null:)
composite=$(seconds convert -limit thread 1 "$file[0]" null:)
everything=$(seconds convert -limit thread 1 "$file" null:)
echo "ImageMagick flattening the layers: ${flatten} s"
echo "ImageMagick reading the composite: ${composite} s"
echo "ImageMagick reading the composite and every layer: ${everything} s"
LUMORA_BENCH_PSD="$file" "$build/bin/bench_PsdDecode"
