# Sourced by the comparison scripts: the wall-clock seconds a command takes,
# its output thrown away.
seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.2f", e - s }'; }
timed() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    seconds "$start" "$end"
}
