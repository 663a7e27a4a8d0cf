#!/bin/sh
# Installs ExifTool from the distribution's own packages, through whichever package manager the system
# has. Runs directly as root, else through pkexec (which asks for the password in a window of its own).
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
    echo "Installing libimage-exiftool-perl..."
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y libimage-exiftool-perl >&2
elif command -v dnf >/dev/null 2>&1; then
    echo "Installing perl-Image-ExifTool..."
    as_root dnf install -y perl-Image-ExifTool >&2
elif command -v zypper >/dev/null 2>&1; then
    echo "Installing exiftool..."
    as_root zypper --non-interactive install exiftool >&2
elif command -v pacman >/dev/null 2>&1; then
    echo "Installing perl-image-exiftool..."
    as_root pacman -S --noconfirm perl-image-exiftool >&2
else
    echo "No supported package manager found"
    exit 1
fi
status=$?
if [ "$status" -ne 0 ]; then
    echo "The package manager failed (exit status $status)"
    exit "$status"
fi
echo "ExifTool is installed"
