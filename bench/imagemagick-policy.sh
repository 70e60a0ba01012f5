# Sourced by the comparison scripts with $work set: lets ImageMagick keep
# large images in memory (its default policy refuses them or pages them to
# disk) and defines im, its convert on one core.
cat > "$work/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="2GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH="$work"
im() { convert -limit thread 1 "$@"; }
