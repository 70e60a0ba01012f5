#!/bin/sh
# Makes the sources and ImageMagick's resized references of the kernel
# comparison test. Needs Debian's imagemagick (convert).
set -eu
cd "$(dirname "$0")"
smooth='0.5+0.28*sin(i*0.37+j*0.21)+0.14*cos(i*0.13-j*0.41)'
red='0.5+0.3*sin(i*0.31+j*0.17)'
green='0.5+0.3*cos(i*0.23-j*0.29)'
blue='0.45+0.25*sin(i*0.11+j*0.43)+0.1*cos(j*0.7)'
convert -size 12x12 xc:gray -fx "$smooth" -depth 8 gray-small.pgm
convert -size 60x60 xc:gray -fx "$smooth" -depth 8 gray-large.pgm
for size in 12:small 60:large; do
  convert -size ${size%%:*}x${size%%:*} xc:"srgb(50%,40%,30%)" -channel R -fx "$red" -channel G -fx "$green" \
    -channel B -fx "$blue" +channel -depth 8 rgb-${size##*:}.ppm
done
for filter in Triangle Hermite Quadratic Spline Lanczos Mitchell; do
  for kind in gray:pgm rgb:ppm; do
    name=${kind%%:*}; ext=${kind##*:}
    convert $name-small.$ext -filter $filter -resize 36x36! -depth 8 $name-$filter-x3.$ext
    convert $name-small.$ext -filter $filter -resize 60x60! -depth 8 $name-$filter-x5.$ext
    convert $name-large.$ext -filter $filter -resize 20x20! -depth 8 $name-$filter-d3.$ext
    convert $name-large.$ext -filter $filter -resize 12x12! -depth 8 $name-$filter-d5.$ext
  done
done
