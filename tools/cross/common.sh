# What the cross builds share, sourced by tools/cross/windows.sh and
# tools/cross/web.sh (which set here, cross_cc and cross_ar first): their
# command line, installing
# their Debian packages, the libraries' sources from Debian's source packages
# through an apt configuration of our own, the stamp that keeps the built
# libraries, compiling a library's C files, our own pkg-config files, zlib
# and libpng, and the tools that run during the build.

stamp() { printf '%s %s\n' "$(date -u +%T)" "$*"; }

# cross_start HOST ARG...: the command line, tools/cross-build.sh HOST OUTDIR
# [--test]: sets repo, out (absolute, made), runtests (1 with --test) and jobs.
cross_start() {
  local name=$1 a
  shift
  repo=$(cd "$here/../.." && pwd)
  out=${1:?usage: tools/cross-build.sh $name OUTDIR [--test]}
  shift
  runtests=0
  for a in "$@"; do
    case $a in
      --test) runtests=1 ;;
      *) echo "$name.sh: unknown option $a (known: --test)" >&2; exit 2 ;;
    esac
  done
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  jobs=$(nproc)
}

# cross_packages LIST [APT-GET OPTION...]: installs the packages LIST names
# that are missing.
cross_packages() {
  local list=$1 p
  shift
  local missing=() asroot=()
  for p in $(cat "$list"); do
    [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" == *"ok installed"* ]] || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  [ "$(id -u)" -eq 0 ] || asroot=(sudo)
  stamp "installing ${missing[*]}"
  "${asroot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${asroot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" "${missing[@]}" >/dev/null
}

# cross_deps_want SRCPKG...: what the libraries in OUTDIR/deps ($prefix)
# must have been built from ($want, to compare with $prefix/.built): what
# builds them (the host's script and this file) and the versions of the
# source packages named.  Their sources come through an apt configuration of
# our own under OUTDIR/apt ($aptdir), with deb-src lines made from the
# machine's own deb lines, and from nowhere else.
cross_deps_want() {
  local f p v
  prefix=$out/deps
  srcdir=$out/src
  aptdir=$out/apt
  mkdir -p "$aptdir"/{sources.list.d,preferences.d,lists/partial,cache/archives/partial} "$srcdir"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && sed 's/^Types: deb$/Types: deb-src/' "$f" >"$aptdir/sources.list.d/src-$(basename "$f")"
  done
  if [ -s /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$aptdir/sources.list.d/src-sources.list"
  fi
  cat >"$aptdir/apt.conf" <<EOC
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$aptdir/sources.list.d";
Dir::Etc::PreferencesParts "$aptdir/preferences.d";
Dir::State::Lists "$aptdir/lists";
Dir::Cache "$aptdir/cache";
APT::Sandbox::User "root";
EOC
  export APT_CONFIG=$aptdir/apt.conf
  want="script $(cat "$0" "${BASH_SOURCE[0]}" | sha256sum | cut -c1-16)"
  if [ ! -f "$prefix/.built" ]; then
    stamp "apt-get update (deb-src)"
    apt-get update -qq
  fi
  for p in "$@"; do
    v=$(apt-cache showsrc "$p" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1)
    [ -n "$v" ] || { apt-get update -qq; v=$(apt-cache showsrc "$p" | sed -n 's/^Version: //p' | sort -V | tail -1); }
    want+=" $p=$v"
  done
  unset APT_CONFIG
}

# cross_deps_fetch SRCPKG...: empties $prefix and unpacks the source
# packages named into $srcdir (`apt-get source`), for a new build.
cross_deps_fetch() {
  stamp "building the dependencies into $prefix"
  rm -rf "$prefix" "$srcdir"
  mkdir -p "$prefix"/{include,lib/pkgconfig,bin} "$srcdir"
  (cd "$srcdir" && APT_CONFIG=$aptdir/apt.conf apt-get source -qq "$@" >/dev/null 2>&1)
}

# cross_deps_built: the libraries are complete; the stamp says what made them.
cross_deps_built() {
  rm -rf "$srcdir"/obj-* "$srcdir"/b-*
  echo "$want" >"$prefix/.built"
}

# d SRCPKG: the folder apt-get source unpacked it into.
d() { find "$srcdir" -maxdepth 1 -type d -name "$1-*" | head -1; }

# carchive NAME DIR FILE...: compiles the C files named (in DIR) with
# $cross_cc into $prefix/lib/libNAME.a ($cross_ar), with $QBX_CFLAGS: only
# what the terminal uses, for libraries whose own builds want more than we
# need or do not know the host.
carchive() {
  local name=$1 dir=$2 objdir
  shift 2
  objdir=$srcdir/obj-$name
  mkdir -p "$objdir"
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
    "$cross_cc -O2 -DNDEBUG -I'$dir' -I'$prefix/include' \$QBX_CFLAGS -c '$dir/{}' -o '$objdir/\$(basename {} .c).o'"
  $cross_ar rcs "$prefix/lib/lib$name.a" "$objdir"/*.o
}

# pc NAME VERSION CFLAGS LIBS [REQUIRES]: our own pkg-config file for a
# library in $prefix.
pc() {
  printf 'prefix=%s\nName: %s\nDescription: %s\nVersion: %s\nRequires.private: %s\nCflags: -I${prefix}/include %s\nLibs: -L${prefix}/lib %s\n' \
    "$prefix" "$1" "$1" "$2" "${5:-}" "$3" "$4" >"$prefix/lib/pkgconfig/$1.pc"
}

# cross_zlib FILE...: zlib's C files named (Debian's source has no build of
# its own for these hosts).
cross_zlib() {
  local z
  stamp zlib
  z=$(d zlib)
  carchive z "$z" "$@"
  cp "$z"/zlib.h "$z"/zconf.h "$prefix/include/"
  pc zlib 1.2.13 "" "-lz"
}

# cross_libpng: the library without its tools, on cross_zlib's zlib.
cross_libpng() {
  local p
  stamp libpng
  p=$(d libpng1.6)
  cp "$p/scripts/pnglibconf.h.prebuilt" "$p/pnglibconf.h"
  carchive png "$p" png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c pngrio.c pngrtran.c \
    pngrutil.c pngset.c pngtrans.c pngwio.c pngwrite.c pngwtran.c pngwutil.c
  cp "$p"/png.h "$p"/pngconf.h "$p"/pnglibconf.h "$prefix/include/"
  pc libpng 1.6.39 "" "-lpng -lz"
}

# cross_host_tools: the tools that run during the build (the font and sprite
# makers), built for this machine into $tools (OUTDIR/hosttools).
cross_host_tools() {
  tools=$out/hosttools
  mkdir -p "$tools"
  stamp "host tools"
  g++ -std=c++20 -O2 -I"$repo/src" -o "$tools/mkfont" "$repo/tools/mkfont.cpp" "$repo/src/pc/cp437.cpp" -lz
  g++ -std=c++20 -O2 -o "$tools/mkbit" "$repo/tools/mkbit.cpp"
}
