#pragma once
// Files embedded into the program's read-only data at build time (cmake/embed.cmake).
#include <span>

namespace lumo::assets {

std::span<const unsigned char> DejaVuSans_ttf();
std::span<const unsigned char> DejaVuSans_Bold_ttf();
std::span<const unsigned char> window_icon_png();  // WINDOW_ICON_PNG: 1024 × 1024, 8-bit RGB
// Defines the XMP group "XMP-custom" with the tag OriginalFilePath for every ExifTool we start.
std::span<const unsigned char> exiftool_config_pl();
// The ImageMagick policy under which stills are read: only formats held within the one file.
std::span<const unsigned char> imagemagick_policy_xml();

// The body of the installers that install a program from the system's packages (update/embedded_installer).
std::span<const unsigned char> package_installer_sh();

}  // namespace lumo::assets
