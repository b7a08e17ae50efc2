# Sourced by ./play and ./run-tests: installs the Debian packages of
# .ci/packages that are not installed yet.
missing=()
for p in $(cat "$(dirname "${BASH_SOURCE[0]}")/../.ci/packages"); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq && $sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
