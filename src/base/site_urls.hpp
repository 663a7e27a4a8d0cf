#pragma once
// Web addresses the program shows or opens.

namespace lumo {

// The product has no public site yet: the reserved ".invalid" domain makes that plain instead of
// pointing at somebody else's host.
inline constexpr const char* PRODUCT_SITE_URL = "https://lumo.quorvell.invalid/";
inline constexpr const char* EXIFTOOL_SITE_URL = "https://exiftool.org/";
inline constexpr const char* IMAGEMAGICK_SITE_URL = "https://imagemagick.org/script/download.php";

}  // namespace lumo
