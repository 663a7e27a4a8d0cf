// A failure inside zxing-cpp's finder search, which the QR search calls to count the decoder's work on a
// busy picture: the picture is read whole, never a failed file. The failure is injected by standing in
// for the library's search in this test program and throwing from it on a chosen call; every other call
// goes on to the library's own. Built only where the configure step found that search as the QR search
// calls it: anywhere else this stand-in could shadow a function of another shape inside the library.
#if LUMO_QR_FINDER_COUNT
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "qr/qr_codes.hpp"
#include "qr/qr_first_look.hpp"
#include "qr/zxing_finder_search.hpp"
#include "support/qr_frame_set.hpp"

namespace {

// Counted from the start of the test's look; the call that throws, 0 for none.
thread_local int finder_searches = 0;
thread_local int throwing_search = 0;

}  // namespace

std::vector<ZXing::ConcentricPattern> ZXing::QRCode::FindFinderPatterns(const BitMatrix& image,
                                                                        bool tryHarder) {
    using Search = std::vector<ConcentricPattern> (*)(const BitMatrix&, bool);
    static const auto library_search =
        reinterpret_cast<Search>(dlsym(RTLD_NEXT, "_ZN5ZXing6QRCode18FindFinderPatternsERKNS_9BitMatrixEb"));
    if (++finder_searches == throwing_search) throw std::runtime_error("finder search failed");
    if (library_search == nullptr) return {};
    return library_search(image, tryHarder);
}

namespace lumo {
namespace {

TEST(QrFinderSearch, AFailureInsideTheLibraryReadsTheBusyPictureWhole) {
    const std::string shown_text = "1700000000123-7";
    const auto frame = test::draw_frame(test::FrameRecipe{"finder grid",
                                                          1080,
                                                          608,
                                                          test::Background::FinderGrid,
                                                          {test::FilmedQr{shown_text, 432, 304, 4.0, 10}}});
    // Unharmed, the look counts the decoder's work twice (the picture's middle, then all of it) and reads
    // the picture in parts.
    finder_searches = 0;
    throwing_search = 0;
    const auto parts = qr_code_region(frame.pixels, frame.width, frame.height);
    ASSERT_TRUE(parts);
    ASSERT_FALSE(parts->busy_parts.empty());
    ASSERT_EQ(finder_searches, 2);

    // Failing on either, it reads the picture whole, as the decoder alone would. (On this wall that takes
    // the decoder most of a minute, and is not done here.)
    for (const int failing : {1, 2}) {
        finder_searches = 0;
        throwing_search = failing;
        const auto look = qr_code_region(frame.pixels, frame.width, frame.height);
        ASSERT_TRUE(look) << "search " << failing;
        EXPECT_EQ(finder_searches, failing);
        EXPECT_EQ(look->region, (PictureRegion{0, 0, frame.width, frame.height})) << "search " << failing;
        EXPECT_FALSE(look->mark_sets) << "search " << failing;
        EXPECT_TRUE(look->busy_parts.empty()) << "search " << failing;
    }
    throwing_search = 0;
}

}  // namespace
}  // namespace lumo
#endif
