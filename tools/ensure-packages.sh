# Sourced by ./play and ./run-tests: installs the Debian packages of
# .ci/packages that are not installed yet (as root, or through sudo).
missing=()
for p in $(cat "$(dirname "${BASH_SOURCE[0]}")/../.ci/packages"); do
  # No pipe into grep -q: under pipefail an early exit of grep could count an installed package as missing.
  [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" == *"ok installed"* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  asroot=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "These Debian packages are missing: ${missing[*]}" >&2
      echo "Install them as root (apt-get install ${missing[*]}), or install sudo, then try again." >&2
      exit 1
    fi
    asroot=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  # env sets the variable for apt-get itself, with or without sudo in front.
  "${asroot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${asroot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
