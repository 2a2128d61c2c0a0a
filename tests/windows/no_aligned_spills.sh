#!/usr/bin/env bash
# Win64 keeps the stack 16-byte aligned and GCC does not realign it for AVX code, so a 32- or
# 64-byte vector written to the stack with an aligned move faults on every other call. The build
# assembles every such move as an unaligned one (cmake/mingw-w64.cmake); this checks the
# program: no aligned ymm or zmm move at an address relative to %rsp or %rbp. The AVX2 and
# AVX-512 kernels themselves run in the container and bitmap tests under wine.
#
#   no_aligned_spills.sh OBJDUMP PROGRAM...
set -euo pipefail
objdump=$1
shift
status=0
for program in "$@"; do
  # Per function: an aligned ymm/zmm move at an address relative to %rsp or %rbp, unless the
  # function aligns its own frame first (and $-32 or $-64, %rsp: libjpeg-turbo's assembly does).
  found=$("$objdump" -d --no-show-raw-insn "$program" | awk '
    /^[0-9a-f]+ <.*>:$/ {
      # A local label of the assembly ("<f.loop>") goes on in its function.
      base = $2; sub(/^</, "", base); sub(/[.>].*/, "", base)
      if (base != function_name) aligned = 0
      function_name = base; name = $2; next
    }
    /and +\$0xffffffffffffff[ec]0,%rsp/ { aligned = 1 }
    /vmov(aps|apd|dqa|dqa32|dqa64)[ \t]/ && /%[yz]mm/ && /\(%r[sb]p\)/ && !aligned {
      print name ": " $0
    }')
  if [ -n "$found" ]; then
    echo "$program: aligned vector moves on an unaligned stack:"
    echo "$found" | head -20
    status=1
  else
    echo "$program: no aligned ymm/zmm move on an unaligned stack"
  fi
done
exit $status
