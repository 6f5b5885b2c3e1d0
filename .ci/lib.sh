# What every CI stage repeats, sourced by each of them: the packages a new
# machine lacks (one apt-get update per stage, and only when something is
# missing), the build of one flavour of the program in a folder of its own,
# and an install staged under a scratch prefix. A stage sources it from the
# repository's root:
#
#   . .ci/lib.sh
set -euo pipefail

# Parallel jobs for builds and tests: the machine is shared, so no more than
# eight (CI_JOBS overrides).
CI_JOBS="${CI_JOBS:-$(n=$(nproc 2>/dev/null || echo 2); [ "$n" -gt 8 ] && n=8; echo "$n")}"

# Prints the stage's step with the time, so that the log shows where the
# time went.
stage() { printf '\n== %s (%s)\n' "$1" "$(date +%T)"; }

# Installs the Debian packages among its arguments that are not installed.
# bsdutils gives the terminal tests their `script`.
needpackages() {
  local missing=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ -z "${CI_APT_UPDATED:-}" ]; then
    apt-get update
    CI_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

# The packages that building the program and its tests needs: zlib and
# libzstd for compressed files, and the tools and Python readers that the
# tests hold compressed result files to; strace lets tests watch the system
# calls of a run.
needbuildpackages() {
  needpackages cmake g++ make libgtest-dev bsdutils zlib1g-dev libzstd-dev \
    gzip zstd python3-pandas python3-zstandard strace "$@"
}

# clang with the sanitizer runtime of its own version, for the sanitizer and
# fuzz builds.
needclang() {
  needbuildpackages clang
  needpackages "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
}

# buildflavour FOLDER [CMAKE OPTION...] [-- TARGET...]: configures the
# source tree into FOLDER with the options and builds the targets (all of
# them when none is named).
buildflavour() {
  local folder="$1" options=() targets=()
  shift
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  targets=("$@")
  cmake -S . -B "$folder" "${options[@]}"
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$folder" -j "$CI_JOBS" --target "${targets[@]}"
  else
    cmake --build "$folder" -j "$CI_JOBS"
  fi
}

# stageinstall FOLDER PREFIX: what cmake --install puts in place of the
# build in FOLDER, under PREFIX.
stageinstall() {
  cmake --install "$1" --prefix "$2" >/dev/null
}
