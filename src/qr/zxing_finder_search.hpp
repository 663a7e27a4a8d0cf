#pragma once
// zxing-cpp's own search for finder patterns, which its library exports but no installed header declares:
// declared here as the QR search calls it. No release promises it, so the configure step builds and runs a
// probe against this very declaration (cmake/zxing_finder_search.cmake), and the search calls it only in a
// build where the probe found it, of this shape, answering as expected.
#include <ZXing/BitMatrix.h>
#include <ZXing/Point.h>

#include <vector>

namespace ZXing {
struct ConcentricPattern : public PointF {
    int size = 0;
};
namespace QRCode {
std::vector<ConcentricPattern> FindFinderPatterns(const BitMatrix& image, bool tryHarder);
}  // namespace QRCode
}  // namespace ZXing
