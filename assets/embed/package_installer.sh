# Body of the installers the program carries: installs one program from the distribution's own packages,
# through whichever package manager the system has. The program puts the shebang line and the names
# before it: program (as shown), apt_package, dnf_package, zypper_package, pacman_package.
# Runs directly as root, else through pkexec (which asks for the password in a window of its own).
# One line on standard output per step; the package manager's own output goes to standard error.

if [ "$(id -u)" -eq 0 ]; then
    as_root() { "$@"; }
else
    if ! command -v pkexec >/dev/null 2>&1; then
        echo "Cannot install: pkexec is needed to install packages as an ordinary user"
        exit 1
    fi
    as_root() { pkexec "$@"; }
fi

echo "Looking for the package manager..."
if command -v apt-get >/dev/null 2>&1; then
    echo "Updating the package lists..."
    as_root apt-get update >&2 || { echo "Updating the package lists failed"; exit 1; }
    echo "Installing $apt_package..."
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "$apt_package" >&2
elif command -v dnf >/dev/null 2>&1; then
    echo "Installing $dnf_package..."
    as_root dnf install -y "$dnf_package" >&2
elif command -v zypper >/dev/null 2>&1; then
    echo "Installing $zypper_package..."
    as_root zypper --non-interactive install "$zypper_package" >&2
elif command -v pacman >/dev/null 2>&1; then
    echo "Installing $pacman_package..."
    as_root pacman -S --noconfirm "$pacman_package" >&2
else
    echo "No supported package manager found"
    exit 1
fi
status=$?
if [ "$status" -ne 0 ]; then
    echo "The package manager failed (exit status $status)"
    exit "$status"
fi
echo "$program is installed"
