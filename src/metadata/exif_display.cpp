// The display tables of the coded EXIF and TIFF tags, with the three tags
// (ColorSpace, Flash, CompConfig) that are not plain key lookups. The texts
// are those hosts have always been shown, misspellings included.
#include "metadata/exif_display.h"

#include <cstdio>
#include <cstdlib>
#include <span>

namespace vellumark {

namespace {

// Keys are text and not numbers, so the raw value has to match character for character: "1" is
// found, while "01" or "1 " is not.
struct KeyText {
  const char* key;  // the whole raw text, decimal
  const char* text;
};

// Selects the branch of ExifDisplayText that turns the raw text into its display text. Only
// ExactKey reads the entries of the table; the other rules compute their answer or compare within
// the branch.
enum class Rule { ExactKey, ColorSpace, Flash, CompConfig, SceneType };

// One row per tag name. The span only views its key array and copies nothing, so the array must
// live as long as the row, which the constants at namespace scope do.
struct DisplayTable {
  const char* name;
  Rule rule;
  std::span<const KeyText> entries;
};

// The side before the slash is where the first row of the image lies, the one after it where the
// first column lies. For "6" the first row is on the right and the first column at the top.
constexpr KeyText kOrientation[] = {{"1", "Top/Left"}, {"2", "Top/Right"}, {"3", "Bottom/Right"}, {"4", "Bottom/Left"},
                                    {"5", "Left/Top"}, {"6", "Right/Top"}, {"7", "Right/Bottom"}, {"8", "Left/Bottom"}};
constexpr KeyText kResolutionUnit[] = {{"1", "None"}, {"2", "Inch"}, {"3", "Centimeter"}};
constexpr KeyText kRenderingIntent[] = {
    {"0", "Perceptual"}, {"1", "Relative colorimetric"}, {"2", "Saturation"}, {"3", "Absolute colorimetric"}};
// Shared by the horizontal and the vertical resolution unit, so a changed text shows up under both
// names.
constexpr KeyText kResolutionXYUnit[] = {{"1", "Pixels per inch"}, {"2", "Pixels per centimeter"}};
constexpr KeyText kLengthUnit[] = {
    {"1", "Inches"}, {"2", "Centimeters"}, {"3", "Points"}, {"4", "Picas"}, {"5", "Columns"}};
constexpr KeyText kHalftoneLPIUnit[] = {{"1", "Lines per inch"}, {"2", "Lines per centimeter"}};
// Key "5" has no entry, so that value gives an empty text.
constexpr KeyText kHalftoneShape[] = {{"0", "Round"},  {"1", "Ellipse"}, {"2", "Line"},
                                      {"3", "Square"}, {"4", "Cross"},   {"6", "Diamond"}};
constexpr KeyText kHalftoneScreen[] = {{"1", "Use printer's default screens"}, {"2", "Other"}};
constexpr KeyText kThumbnailFormat[] = {{"0", "Raw RGB"}, {"1", "JPEG"}};
constexpr KeyText kPixelUnit[] = {{"0", "Unknown"}};
constexpr KeyText kExposureProg[] = {{"0", "Not defined"},       {"1", "Manual"},           {"2", "Normal program"},
                                     {"3", "Aperture priority"}, {"4", "Shutter priority"}, {"5", "Creative program"},
                                     {"6", "Action program"},    {"7", "Portrait mode"},    {"8", "Landscape mode"}};
// Values between "6" and "255" have no entry and give an empty text, not "Other".
constexpr KeyText kMeteringMode[] = {{"0", "Unknown"}, {"1", "Average"},   {"2", "CenterWeightedAverage"},
                                     {"3", "Spot"},    {"4", "MultiSpot"}, {"5", "Pattern"},
                                     {"6", "Partial"}, {"255", "Other"}};
// The keys have gaps, for instance "5" to "8" and "16"; a value in a gap gives an empty text and
// does not fall back to "Unknown" or "Other".
constexpr KeyText kLightSource[] = {{"0", "Unknown"},
                                    {"1", "Daylight"},
                                    {"2", "Flourescent"},
                                    {"3", "Tungsten"},
                                    {"4", "Flash"},
                                    {"9", "Fine Weather"},
                                    {"10", "Cloudy Weather"},
                                    {"11", "Shade"},
                                    {"12", "Daylight Fluorescent (D 5700-7100K)"},
                                    {"13", "Day White Fluorescent (N 4600-5400K)"},
                                    {"14", "Cool White Fluorescent (W 3900-4500K)"},
                                    {"15", "White Fluorescent (WW 3200-3700K)"},
                                    {"17", "Standard Light A"},
                                    {"18", "Standard Light B"},
                                    {"19", "Standard Light C"},
                                    {"20", "D55"},
                                    {"21", "D65"},
                                    {"22", "D75"},
                                    {"23", "D50"},
                                    {"24", "ISO Studio Tungsten"},
                                    {"255", "Other"}};
// Has no entry for "1", unlike kResolutionUnit, so the two tables cannot stand in for each other.
constexpr KeyText kFocalResUnit[] = {{"2", "Inch"}, {"3", "Centimeter"}};
constexpr KeyText kSensingMethod[] = {{"1", "Not defined"},
                                      {"2", "One-chip color area sensor"},
                                      {"3", "Two-chip color area sensor"},
                                      {"4", "Three-chip color area sensor"},
                                      {"5", "Color sequential area sensor"},
                                      {"7", "Trilinear sensor"},
                                      {"8", "Color sequential linear sensor"}};
constexpr KeyText kPlanarConfig[] = {{"1", "Contig"}, {"2", "Separate"}};
constexpr KeyText kNewSubfileType[] = {{"0", "Zero"}, {"1", "Reducedimage"}, {"2", "Page"}, {"3", "Mask"}};
constexpr KeyText kFillOrder[] = {{"1", "Msb2lsb"}, {"2", "Lsb2msb"}};
// The keys jump from "6" to "8" and from "10" to "32844". Since the lookup compares text, such
// gaps cost no space.
constexpr KeyText kPhotometricInterp[] = {{"0", "Miniswhite"}, {"1", "Minisblack"}, {"2", "RGB"},
                                          {"3", "Palette"},    {"4", "Mask"},       {"5", "Separated"},
                                          {"6", "Ycbcr"},      {"8", "Cielab"},     {"9", "Icclab"},
                                          {"10", "ITULAB"},    {"32844", "Logl"},   {"32845", "Logluv"}};
// Deflate appears under two codes, "8" and "32946", with different texts, so the display still
// shows which code the image carries.
constexpr KeyText kCompression[] = {{"1", "None"},
                                    {"2", "CCITT modified Huffman RLE"},
                                    {"3", "CCITT Group 3 fax encoding"},
                                    {"4", "CCITT Group 4 fax encoding"},
                                    {"5", "LZW"},
                                    {"6", "JPEG (old-style)"},
                                    {"7", "JPEG (new-style)"},
                                    {"8", "Deflate (Adobe-style)"},
                                    {"32766", "NEXT"},
                                    {"32771", "CCITTRLEW"},
                                    {"32773", "PackBits (aka Macintosh RLE)"},
                                    {"32809", "THUNDERSCAN"},
                                    {"32895", "IT8CTPAD"},
                                    {"32896", "IT8LW"},
                                    {"32897", "IT8MP"},
                                    {"32898", "IT8BL"},
                                    {"32908", "PIXARFILM"},
                                    {"32909", "PIXARLOG"},
                                    {"32946", "DEFLATE"},
                                    {"32947", "DCS"},
                                    {"34661", "JBIG"},
                                    {"34676", "SGILOG"},
                                    {"34677", "SGILOG24"},
                                    {"34712", "JP2000"}};
constexpr KeyText kFileSource[] = {
    {"0", "Other"}, {"1", "Scanner of transparent type"}, {"2", "Scanner of reflex type"}, {"3", "Dsc"}};
constexpr KeyText kYCbCrPositioning[] = {{"1", "Centered"}, {"2", "Cosited"}};
constexpr KeyText kInkSet[] = {{"1", "CMYK"}, {"2", "Not CMYK"}};
constexpr KeyText kSampleFormat[] = {{"1", "Unsigned integer"},       {"2", "Two's complement signed integer"},
                                     {"3", "IEEE floating point"},    {"4", "Undefined"},
                                     {"5", "Complex signed integer"}, {"6", "Complex IEEE floating point"}};
constexpr KeyText kJPEGProc[] = {{"1", "Baseline sequential process"}, {"14", "Lossless process with Huffman coding"}};

// Connects each tag name to its rule and entries. Names are distinct, so the order is free. Tags
// with a rule other than ExactKey carry an empty span. A name without a row makes ExifDisplayText
// answer nullopt, which differs from the empty text of a known tag with an unlisted value.
constexpr DisplayTable kTables[] = {
    {"Orientation", Rule::ExactKey, kOrientation},
    {"ResolutionUnit", Rule::ExactKey, kResolutionUnit},
    {"SRGBRenderingIntent", Rule::ExactKey, kRenderingIntent},
    {"ResolutionXUnit", Rule::ExactKey, kResolutionXYUnit},
    {"ResolutionYUnit", Rule::ExactKey, kResolutionXYUnit},
    {"ResolutionXLengthUnit", Rule::ExactKey, kLengthUnit},
    {"ResolutionYLengthUnit", Rule::ExactKey, kLengthUnit},
    {"HalftoneLPIUnit", Rule::ExactKey, kHalftoneLPIUnit},
    {"HalftoneShape", Rule::ExactKey, kHalftoneShape},
    {"HalftoneScreen", Rule::ExactKey, kHalftoneScreen},
    {"ThumbnailFormat", Rule::ExactKey, kThumbnailFormat},
    {"PixelUnit", Rule::ExactKey, kPixelUnit},
    {"ExposureProg", Rule::ExactKey, kExposureProg},
    {"CompConfig", Rule::CompConfig, {}},
    {"MeteringMode", Rule::ExactKey, kMeteringMode},
    {"LightSource", Rule::ExactKey, kLightSource},
    {"Flash", Rule::Flash, {}},
    {"ColorSpace", Rule::ColorSpace, {}},
    {"FocalResUnit", Rule::ExactKey, kFocalResUnit},
    {"SensingMethod", Rule::ExactKey, kSensingMethod},
    {"PlanarConfig", Rule::ExactKey, kPlanarConfig},
    {"NewSubfileType", Rule::ExactKey, kNewSubfileType},
    {"FillOrder", Rule::ExactKey, kFillOrder},
    {"PhotometricInterp", Rule::ExactKey, kPhotometricInterp},
    {"Compression", Rule::ExactKey, kCompression},
    {"FileSource", Rule::ExactKey, kFileSource},
    {"SceneType", Rule::SceneType, {}},
    {"YCbCrPositioning", Rule::ExactKey, kYCbCrPositioning},
    {"InkSet", Rule::ExactKey, kInkSet},
    {"SampleFormat", Rule::ExactKey, kSampleFormat},
    {"JPEGProc", Rule::ExactKey, kJPEGProc},
};

// Flash values are held as numbers, unlike the text keys of KeyText, because the raw decimal text
// is converted before the search.
struct FlashText {
  int value;
  const char* text;
};
// The values are sums of flags: 0x0059 is 0x0040 for red-eye reduction, 0x0018 for auto mode and
// 0x0001 for fired. They are still matched whole, so a combination needs its own row to get a
// text; its parts are not put together.
constexpr FlashText kFlash[] = {
    {0x0000, "Flash did not fire"},
    {0x0001, "Flash fired"},
    {0x0005, "Strobe return light not detected"},
    {0x0007, "Strobe return light detected"},
    {0x0009, "Flash fired, compulsory flash mode"},
    {0x000D, "Flash fired, compulsory flash mode, return light not detected"},
    {0x000F, "Flash fired, compulsory flash mode, return light detected"},
    {0x0010, "Flash did not fire, compulsory flash mode"},
    {0x0018, "Flash did not fire, auto mode"},
    {0x0019, "Flash fired, auto mode"},
    {0x001D, "Flash fired, auto mode, return light not detected"},
    {0x001F, "Flash fired, auto mode, return light detected"},
    {0x0020, "No flash function"},
    {0x0041, "Flash fired, red-eye reduction mode"},
    {0x0045, "Flash fired, red-eye reduction mode, return light not detected"},
    {0x0047, "Flash fired, red-eye reduction mode, return light detected"},
    {0x0049, "Flash fired, compulsory flash mode, red-eye reduction mode"},
    {0x004D, "Flash fired, compulsory flash mode, red-eye reduction mode, return light not detected"},
    {0x004F, "Flash fired, compulsory flash mode, red-eye reduction mode, return light detected"},
    {0x0059, "Flash fired, auto mode, red-eye reduction mode"},
    {0x005D, "Flash fired, auto mode, return light not detected, red-eye reduction mode"},
    {0x005F, "Flash fired, auto mode, return light detected, red-eye reduction mode"},
};

// The leading decimal number of the text, 0 when it has none.
int LeadingNumber(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// A value without a row is shown as its hexadecimal code instead of an empty text, so the reader
// still sees what was stored.
std::string FlashDescription(int value) {
  for (const FlashText& f : kFlash)
    if (f.value == value) return f.text;
  // An int of 32 bits gives at most eight digits and the closing NUL, which fits in the buffer.
  // Shorter codes are padded to four digits: 80 has no row and becomes "0050". The cast is there
  // because the format expects an unsigned value.
  char hex[16];
  std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(value));
  return hex;
}

// Changes the text in place. The search resumes behind the inserted text, so a replacement that
// contains the searched text is not replaced again. The searched text must not be empty: an empty
// one is found at every position and the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Component bytes 1..6 name Y, Cb, Cr, R, G, B; 0 is "does not exist".
std::string ComponentsDescription(std::string raw) {
  // The pairs are applied one after the other over the whole text. This works in sequence because
  // no replacement contains a digit or a space, so a later pass cannot alter what an earlier one
  // inserted. Raw "1 2 3 0" loses its "0", becomes "Y Cb Cr " and ends as "YCbCr"; "4 5 6 0" ends
  // as "RGB".
  static const std::pair<const char*, const char*> kReplacements[] = {{"0", ""},  {"1", "Y"}, {"2", "Cb"}, {"3", "Cr"},
                                                                      {"4", "R"}, {"5", "G"}, {"6", "B"},  {" ", ""}};
  // Characters that no pair names stay as they are, so a "7" in the raw text is still there in the
  // result.
  for (const auto& [from, to] : kReplacements) ReplaceAll(raw, from, to);
  return raw;
}

// Searches from the front and answers an empty string when no key equals the whole raw text. The
// tables are short and need not be sorted.
std::string KeyLookup(std::span<const KeyText> entries, const std::string& raw) {
  for (const KeyText& e : entries)
    if (raw == e.key) return e.text;
  return "";
}

}  // namespace

// Has three kinds of answer: nullopt when the name has no table, an empty string when the tag is
// known but there is nothing to show, and otherwise the display text. Callers must keep the first
// two apart. Names are compared with case.
std::optional<std::string> ExifDisplayText(const std::string& name, const std::string& raw) {
  for (const DisplayTable& table : kTables) {
    if (name != table.name) continue;
    // Has to come before the rules. Without it an empty value would read as number 0 and be shown
    // as "Uncalibrated" or "Flash did not fire", and SceneType would answer its text for unknown
    // values.
    if (raw.empty()) return std::string();
    // Every rule returns from its case. A rule added to the enum without a case would leave the
    // switch, run through the remaining tables and end in nullopt, as if the name were unknown.
    switch (table.rule) {
      case Rule::ExactKey:
        // A value without an entry comes back as an empty string inside the optional, not as
        // nullopt.
        return KeyLookup(table.entries, raw);
      case Rule::ColorSpace:
        // Only the number 1 counts as sRGB. Everything else, such as "65535" or text without a
        // leading number, is shown as uncalibrated.
        return std::string(LeadingNumber(raw) == 1 ? "sRGB" : "Uncalibrated");
      case Rule::Flash:
        // The raw text is decimal while kFlash is written in hexadecimal: "25" is 0x0019 and gives
        // "Flash fired, auto mode".
        return FlashDescription(LeadingNumber(raw));
      case Rule::CompConfig:
        return ComponentsDescription(raw);
      case Rule::SceneType:
        // Compares the whole text and not its number, so "01" does not count as "1".
        return std::string(raw == "1" ? "Directly photographed image" : "Unkown");
    }
  }
  // Reached only when no table has the name, which tells the caller that this function has no
  // display text for the tag.
  return std::nullopt;
}

}  // namespace vellumark
