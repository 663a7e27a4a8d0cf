#include "qr/qr_codes.hpp"

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>

#include "base/decimal.hpp"
#include "base/text.hpp"
#include "qr/payload.hpp"
#include "qr/qr_first_look.hpp"
#include "qr/qr_marks.hpp"

namespace lumo {

namespace {

constexpr char CLOCK_CODE_SEPARATOR = '-';
constexpr char PAYLOAD_MARK = ',';
constexpr const char* CLOCK_CODE_NO_SEPARATOR = "clock code has no \"-\"";

ZXing::DecodeHints qr_only_hints() {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    return hints;
}

// The decoder reads the picture, then copies of it shrunk by LAYER_FACTOR while their longer side is over
// the hints' threshold and their shorter side is at least the factor.
constexpr std::uint32_t BINARIZER_BLOCK = 8;

int pyramid_layers(std::uint32_t width, std::uint32_t height, std::uint32_t threshold) {
    int layers = 1;
    while (std::max(width, height) > threshold && std::min(width, height) >= LAYER_FACTOR) {
        width /= LAYER_FACTOR;
        height /= LAYER_FACTOR;
        ++layers;
    }
    return layers;
}

ZXing::Results read_codes(std::span<const std::uint8_t> frame, std::uint32_t width,
                          const PictureRegion& region, const ZXing::DecodeHints& hints) {
    const ZXing::ImageView view(frame.data() + std::size_t{region.top} * width + region.left,
                                static_cast<int>(region.width), static_cast<int>(region.height),
                                ZXing::ImageFormat::Lum, static_cast<int>(width));
    try {
        return ZXing::ReadBarcodes(view, hints);
    } catch (const std::exception&) {
        // A detector failure is a frame without codes: one bad frame never stops a file.
        return ZXing::Results{};
    }
}

// Whether `frame` holds a whole picture of `width` x `height` that the decoder can take: the detector
// indexes the picture with int arithmetic, and a bigger picture than that cannot come from our reduced
// frames.
bool readable_picture(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    return pixels != 0 && frame.size() >= pixels && pixels <= static_cast<std::uint64_t>(INT_MAX);
}

void add_texts(const ZXing::Results& results, std::vector<std::string>& texts) {
    for (const auto& result : results) {
        if (!result.isValid()) continue;
        const auto& bytes = result.bytes();
        std::string text(bytes.begin(), bytes.end());
        if (!is_valid_utf8(text)) continue;
        // Parts of a busy picture can overlap, and find a code twice.
        if (std::find(texts.begin(), texts.end(), text) != texts.end()) continue;
        texts.push_back(std::move(text));
    }
}

// Whether a decoded code (its corners in the region's pixels) covers a spot of the picture.
bool covers(const ZXing::Result& result, const PictureRegion& region, const PicturePoint& spot) {
    const auto& corners = result.position();
    const double x = spot.x - region.left, y = spot.y - region.top;
    int turns = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const auto& from = corners[i];
        const auto& to = corners[(i + 1) % corners.size()];
        const double cross = (to.x - from.x) * (y - from.y) - (to.y - from.y) * (x - from.x);
        turns += cross > 0 ? 1 : (cross < 0 ? -1 : 0);
    }
    return std::abs(turns) == static_cast<int>(corners.size());
}

// A part of the picture, read as the decoder reads the whole picture: its shrunk copies are as many and
// fall on the same pixels. None when the part is too small for that.
struct PartReading {
    PictureRegion region;
    ZXing::DecodeHints hints;
};

std::optional<PartReading> part_reading(PictureRegion region, std::uint32_t width, std::uint32_t height) {
    ZXing::DecodeHints hints = qr_only_hints();
    const int layers = pyramid_layers(width, height, hints.downscaleThreshold());
    // Each shrunk copy's binarizer blocks must start where the whole picture's do.
    std::uint32_t grid = BINARIZER_BLOCK;
    for (int layer = 1; layer < layers; ++layer) grid *= LAYER_FACTOR;
    const std::uint32_t left = region.left / grid * grid, top = region.top / grid * grid;
    region = PictureRegion{left, top, region.left + region.width - left, region.top + region.height - top};
    if (layers == 1) {
        hints.setTryDownscale(false);
        return PartReading{region, hints};
    }
    // The threshold under which the smallest copy falls, and the one before it does not.
    std::uint32_t last_width = region.width, last_height = region.height;
    for (int layer = 1; layer < layers; ++layer) last_width /= LAYER_FACTOR, last_height /= LAYER_FACTOR;
    const std::uint32_t threshold = std::max<std::uint32_t>(1, std::max(last_width, last_height));
    if (threshold > UINT16_MAX || pyramid_layers(region.width, region.height, threshold) != layers)
        return std::nullopt;
    hints.setDownscaleThreshold(static_cast<std::uint16_t>(threshold));
    return PartReading{region, hints};
}

// The decoder's finder search scans every third row of each picture of its pyramid, from the third.
constexpr std::uint32_t FINDER_ROW_STEP = 3;

// The codes of a part of the picture, read as the decoder reads them in the whole picture, or none when
// the picture is too small for that. The decoder's binarizer takes a block's threshold from blocks as far
// as the picture's corner, through the blocks of little contrast that a dark scene is made of, so the part
// is given to it decided dark and light as in the whole picture (and so each shrunk copy of it, as in the
// whole picture's copy), its rows scanned are the whole picture's, and what it finds there is what it
// finds in the whole picture for a code with room around it in the part. With `first_found`, the shrunk
// copies are read only when the full-size one reads no code. Corners are given in the part's pixels; the
// part's left and top edges move back onto the rows and columns of every copy, which `region` then holds.
std::optional<ZXing::Results> read_part_as_whole(std::span<const std::uint8_t> frame, std::uint32_t width,
                                                 std::uint32_t height, PictureRegion& region,
                                                 bool first_found) {
    ZXing::DecodeHints hints = qr_only_hints();
    const int layers = pyramid_layers(width, height, hints.downscaleThreshold());
    std::uint32_t grid = FINDER_ROW_STEP;
    for (int layer = 1; layer < layers; ++layer) grid *= LAYER_FACTOR;
    // Below this side the decoder's binarizer takes one threshold for the whole copy, not its blocks'.
    if (std::min(width, height) / (grid / FINDER_ROW_STEP) <
        static_cast<std::uint32_t>(SMALLEST_BINARIZED_SIDE))
        return std::nullopt;
    const std::uint32_t left = region.left / grid * grid, top = region.top / grid * grid;
    region = PictureRegion{left, top, region.left + region.width - left, region.top + region.height - top};
    // The picture is handed over decided: dark pixels are 0, which is all the decoder then calls dark.
    hints.setBinarizer(ZXing::Binarizer::BoolCast);
    hints.setTryDownscale(false);
    ZXing::Results results;
    Grey layer{frame.data(), static_cast<int>(width), static_cast<int>(height), width};
    static thread_local std::vector<std::uint8_t> decided, kept;
    std::uint32_t scale = 1;
    for (int at = 0; at < layers; ++at) {
        if (at > 0) {
            if (first_found && !results.empty()) break;
            if (at > 1) {
                // The copy shrunk before is shrunk again, into memory that held it.
                kept.assign(layer.data, layer.data + layer.stride * static_cast<std::size_t>(layer.height));
                layer.data = kept.data();
            }
            const int next_width = layer.width / LAYER_FACTOR, next_height = layer.height / LAYER_FACTOR;
            layer = Grey{shrunk(layer, next_width, next_height).data(), next_width, next_height,
                         static_cast<std::size_t>(next_width)};
            scale *= LAYER_FACTOR;
        }
        const std::uint32_t part_left = left / scale, part_top = top / scale;
        const std::uint32_t part_right =
            std::min<std::uint32_t>(layer.width, (region.left + region.width + scale - 1) / scale);
        const std::uint32_t part_bottom =
            std::min<std::uint32_t>(layer.height, (region.top + region.height + scale - 1) / scale);
        const int part_width = static_cast<int>(part_right - part_left);
        const int part_height = static_cast<int>(part_bottom - part_top);
        binarize_part(layer, static_cast<int>(part_left), static_cast<int>(part_top), part_width, part_height,
                      decided);
        ZXing::Results found;
        try {
            found = ZXing::ReadBarcodes(
                ZXing::ImageView(decided.data(), part_width, part_height, ZXing::ImageFormat::Lum), hints);
        } catch (const std::exception&) {
            // As in read_codes: a detector failure is a picture without codes.
        }
        for (auto& result : found) {
            ZXing::Position corners = result.position();
            for (auto& corner : corners) corner = static_cast<int>(scale) * corner;
            result.setPosition(corners);
            results.push_back(std::move(result));
        }
    }
    return results;
}

// A part of the picture copied with the given squares (in the picture's pixels) painted over, so that
// the decoder finds no finder pattern there, and decides every other pixel as it would have: each 8 x 8
// block of the part keeps its sum, least and greatest grey level, on which its threshold rests, and each
// pixel of the 3-fold shrunk copy keeps its value. Within a square, each piece where a 3 x 3 square of the
// shrunk copy meets a block becomes flat at its mean, but for the pixels holding their block's least and
// greatest level. The blocks at the part's right and bottom edge, which overlap their neighbours, are
// left alone.
void copy_hiding_marks(std::span<const std::uint8_t> frame, std::uint32_t width, const PictureRegion& part,
                       const std::vector<PictureRegion>& hidden, std::vector<std::uint8_t>& copy) {
    const std::uint32_t w = part.width, h = part.height;
    copy.resize(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        const auto* row = frame.data() + std::size_t{part.top + y} * width + part.left;
        std::copy_n(row, w, copy.data() + std::size_t{y} * w);
    }
    // Below this side the decoder's binarizer takes one threshold for the whole picture, not its blocks'.
    if (w < static_cast<std::uint32_t>(SMALLEST_BINARIZED_SIDE) ||
        h < static_cast<std::uint32_t>(SMALLEST_BINARIZED_SIDE))
        return;
    // Whole blocks only, none that overlaps the last one.
    const auto settled = [](std::uint32_t side) {
        const std::uint32_t blocks = (side + BINARIZER_BLOCK - 1) / BINARIZER_BLOCK;
        return side % BINARIZER_BLOCK == 0 ? side : (blocks - 2) * BINARIZER_BLOCK;
    };
    const std::uint32_t safe_w = settled(w), safe_h = settled(h);
    std::vector<std::uint8_t> paint(std::size_t{w} * h, 0);
    for (const PictureRegion& square : hidden) {
        const bool overlaps = square.left < part.left + part.width &&
                              part.left < square.left + square.width && square.top < part.top + part.height &&
                              part.top < square.top + square.height;
        if (!overlaps) continue;
        const std::uint32_t x0 = std::max(square.left, part.left) - part.left;
        const std::uint32_t y0 = std::max(square.top, part.top) - part.top;
        const std::uint32_t x1 = std::min(square.left + square.width, part.left + part.width) - part.left;
        const std::uint32_t y1 = std::min(square.top + square.height, part.top + part.height) - part.top;
        for (std::uint32_t y = y0; y < std::min(y1, safe_h); ++y)
            for (std::uint32_t x = x0; x < std::min(x1, safe_w); ++x) paint[std::size_t{y} * w + x] = 1;
    }
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return std::size_t{y} * w + x; };
    for (std::uint32_t by = 0; by < safe_h; by += BINARIZER_BLOCK) {
        for (std::uint32_t bx = 0; bx < safe_w; bx += BINARIZER_BLOCK) {
            bool any = false;
            std::size_t least = at(bx, by), greatest = least;
            for (std::uint32_t y = by; y < by + BINARIZER_BLOCK; ++y) {
                for (std::uint32_t x = bx; x < bx + BINARIZER_BLOCK; ++x) {
                    any = any || paint[at(x, y)];
                    if (copy[at(x, y)] < copy[least]) least = at(x, y);
                    if (copy[at(x, y)] > copy[greatest]) greatest = at(x, y);
                }
            }
            if (!any) continue;
            // The pieces: the shrunk copy's squares start at multiples of 3 from the part's corner.
            for (std::uint32_t py = by; py < by + BINARIZER_BLOCK;
                 py = (py / LAYER_FACTOR + 1) * LAYER_FACTOR) {
                const std::uint32_t py_end =
                    std::min(by + BINARIZER_BLOCK, (py / LAYER_FACTOR + 1) * LAYER_FACTOR);
                for (std::uint32_t px = bx; px < bx + BINARIZER_BLOCK;
                     px = (px / LAYER_FACTOR + 1) * LAYER_FACTOR) {
                    const std::uint32_t px_end =
                        std::min(bx + BINARIZER_BLOCK, (px / LAYER_FACTOR + 1) * LAYER_FACTOR);
                    unsigned sum = 0, count = 0;
                    for (std::uint32_t y = py; y < py_end; ++y) {
                        for (std::uint32_t x = px; x < px_end; ++x) {
                            const std::size_t i = at(x, y);
                            if (!paint[i] || i == least || i == greatest) continue;
                            sum += copy[i];
                            ++count;
                        }
                    }
                    if (count < 2) continue;
                    unsigned extra = sum % count;
                    for (std::uint32_t y = py; y < py_end; ++y) {
                        for (std::uint32_t x = px; x < px_end; ++x) {
                            const std::size_t i = at(x, y);
                            if (!paint[i] || i == least || i == greatest) continue;
                            copy[i] = static_cast<std::uint8_t>(sum / count + (extra > 0 ? 1 : 0));
                            if (extra > 0) --extra;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace

Result<ClockCode> parse_clock_code(std::string_view text) {
    const auto split = text.find(CLOCK_CODE_SEPARATOR);
    if (split == std::string_view::npos) return fail(CLOCK_CODE_NO_SEPARATOR);
    auto clock = parse_decimal_as<std::uint64_t>(text.substr(0, split));
    if (!clock) return fail(clock.error());
    auto client = parse_decimal_as<std::uint16_t>(text.substr(split + 1));
    if (!client) return fail(client.error());
    return ClockCode{*clock, *client};
}

std::uint64_t frame_camera_time(float frame_time_s, std::uint64_t creation_ms) {
    // The product stays in single precision on purpose: 0.1 s must give exactly 100 ms.
    const float offset = std::round(frame_time_s * 1000.0f);
    std::uint64_t offset_ms;
    if (!(offset >= 0.0f)) {  // negative or not a number
        offset_ms = 0;
    } else if (offset >= 18446744073709551616.0f) {  // 2^64
        offset_ms = std::numeric_limits<std::uint64_t>::max();
    } else {
        offset_ms = static_cast<std::uint64_t>(offset);
    }
    if (offset_ms > std::numeric_limits<std::uint64_t>::max() - creation_ms) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return creation_ms + offset_ms;
}

std::vector<std::string> decode_qr_texts(std::span<const std::uint8_t> frame, std::uint32_t width,
                                         std::uint32_t height) {
    std::vector<std::string> texts;
    if (!readable_picture(frame, width, height)) return texts;

    // Most frames show no code, and a code covers a small part of a frame: the decoder reads only the
    // part where a first look sees finder patterns enough for a code, or the whole frame where the look
    // is unsure.
    const auto look = qr_code_region(frame, width, height);
    if (!look) return texts;
    const PictureRegion whole{0, 0, width, height};
    const auto read_whole = [&] {
        add_texts(read_codes(frame, width, whole, qr_only_hints()), texts);
        return texts;
    };
    if (!look->busy_parts.empty()) {
        // Codes read so far, with the region their corners are measured in.
        std::vector<std::pair<ZXing::Result, PictureRegion>> read;
        const auto read_over = [&](const PicturePoint& spot) {
            return std::any_of(read.begin(), read.end(), [&](const auto& code) {
                return code.first.isValid() && covers(code.first, code.second, spot);
            });
        };
        std::vector<std::uint8_t> copy;
        for (const BusyPart& part : look->busy_parts) {
            // A set with a mark in a code already read is that code, or that code's mark with two of the
            // scene's: a finder pattern belongs to one code only.
            if (read_over(part.middle) || std::any_of(part.marks.begin(), part.marks.end(), read_over))
                continue;
            const auto reading = part_reading(part.region, width, height);
            if (!reading) continue;
            ZXing::Results results;
            if (part.hidden.empty()) {
                results = read_codes(frame, width, reading->region, reading->hints);
            } else {
                copy_hiding_marks(frame, width, reading->region, part.hidden, copy);
                results = read_codes(copy, reading->region.width,
                                     PictureRegion{0, 0, reading->region.width, reading->region.height},
                                     reading->hints);
            }
            add_texts(results, texts);
            for (auto& result : results) read.emplace_back(std::move(result), reading->region);
        }
        return texts;
    }
    if (!look->mark_sets) return read_whole();
    // The shrunk pass is for codes too blurred or too coarse for the full-size one, and comes after it.
    // When the look saw one code's marks at most and the full-size pass alone reads a code, the shrunk one
    // could only find that code again: it is skipped. (With more sets of marks, most of them look-alikes in
    // the scene, the full-size pass would seldom read as many codes, and reading it twice would cost more
    // than it saves.)
    PictureRegion region = look->region;
    const auto results = read_part_as_whole(frame, width, height, region, *look->mark_sets <= 1);
    if (!results) return read_whole();
    // A set of marks that no code read covers is a code whose far corner the region may cut, or a
    // look-alike: the whole picture is read to tell. A pair of marks needs no such read: a code whose third
    // mark lies within the region is read there as in the whole picture.
    for (const PicturePoint& middle : look->set_middles) {
        const bool read = std::any_of(results->begin(), results->end(), [&](const ZXing::Result& result) {
            return result.isValid() && covers(result, region, middle);
        });
        if (!read) return read_whole();
    }
    add_texts(*results, texts);
    return texts;
}

std::vector<std::string> decode_qr_texts_in_part(std::span<const std::uint8_t> frame, std::uint32_t width,
                                                 std::uint32_t height, PictureRegion part) {
    std::vector<std::string> texts;
    if (!readable_picture(frame, width, height)) return texts;
    if (part.left >= width || part.top >= height || part.width == 0 || part.height == 0) return texts;
    part.width = std::min(part.width, width - part.left);
    part.height = std::min(part.height, height - part.top);
    if (const auto results = read_part_as_whole(frame, width, height, part, false))
        add_texts(*results, texts);
    return texts;
}

void append_frame_facts(const std::vector<std::string>& texts, std::vector<DataEntry>& entries,
                        const DeviceId& camera, std::uint64_t camera_time) {
    std::vector<std::string_view> clock_texts;
    for (const auto& text : texts) {
        if (text.find(PAYLOAD_MARK) == std::string::npos) {
            clock_texts.push_back(text);
            continue;
        }
        // A frame shows one payload at most; codes besides it are not read.
        auto facts = parse_payload(text, camera);
        entries.insert(entries.end(), std::make_move_iterator(facts.begin()),
                       std::make_move_iterator(facts.end()));
        return;
    }
    if (clock_texts.empty()) return;

    std::uint64_t largest_clock = 0;
    std::uint16_t last_client = 0;
    for (const auto text : clock_texts) {
        // One code that does not read makes the whole sighting doubtful: it yields nothing.
        const auto code = parse_clock_code(text);
        if (!code) return;
        largest_clock = std::max(largest_clock, code->clock);
        last_client = code->client;
    }
    if (largest_clock == 0) return;
    entries.push_back(DataEntry{DeviceTime{largest_clock, ClientId{last_client}},
                                ClockOffset{DeviceTime{camera_time, camera}}});
}

void decode_frame_codes(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                        std::vector<DataEntry>& entries, const DeviceId& camera, std::uint64_t creation_ms,
                        float frame_time_s) {
    const std::uint64_t camera_time = frame_camera_time(frame_time_s, creation_ms);
    append_frame_facts(decode_qr_texts(frame, width, height), entries, camera, camera_time);
}

}  // namespace lumo
