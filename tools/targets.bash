# Sourced by tools/fuzz and tools/test-sanitize: the dispatch targets this
# machine runs.

# dispatch_targets BEST: every target from BEST (the one LIRVEK_TARGET=best
# chooses) down to the scalar loops.  An x86-64 CPU that runs a target runs
# those below it too; elsewhere only BEST and the scalar loops.
dispatch_targets() {
    local best=$1 order=(avx512 avx2 sse4 sse2) i
    if [[ -z $best || $best == scalar ]]; then
        echo "the build runs no vector target (got '${best}'): is it built with Highway?" >&2
        return 1
    fi
    for i in "${!order[@]}"; do
        [[ ${order[i]} == "$best" ]] && { echo "${order[@]:i}" scalar; return; }
    done
    echo "$best" scalar
}
