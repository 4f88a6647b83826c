#pragma once
// Text on a cairo context through pango, in the certificate's font, on one
// line or wrapped onto a few: real text, so a reader can select and search
// it. One layout serves every line, as laying out is what costs.
#include <string_view>

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoContext PangoContext;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoFontDescription PangoFontDescription;

namespace druvin {

struct TextStyle {
    double size = 9; // points
    bool bold = false;
    double red = 0, green = 0, blue = 0;
};

class PdfText {
public:
    enum class Align { Left, Center, Right };

    explicit PdfText(cairo_t *cr);
    ~PdfText();
    PdfText(const PdfText &) = delete;
    PdfText &operator=(const PdfText &) = delete;

    // False when pango could not be set up (no memory).
    bool ok() const { return layout_ != nullptr; }

    // Draws `utf8` on one line with its top at y, aligned within x .. x + width
    // and cut short with an ellipsis when wider.
    void draw(std::string_view utf8, double x, double y, double width, Align align, const TextStyle &style);
    // The same turned a quarter to the left, reading upwards, centred on (x, y).
    void drawUpwards(std::string_view utf8, double x, double y, const TextStyle &style);
    // Draws `utf8` broken into lines within x .. x + width, at most `maxLines`
    // of them, the last cut short with an ellipsis when more would be needed.
    void drawWrapped(std::string_view utf8, double x, double y, double width, int maxLines, const TextStyle &style);
    // The lines drawWrapped takes for the same text.
    int wrappedLines(std::string_view utf8, double width, int maxLines, const TextStyle &style);
    // The width the text takes, and the height of a line of the style.
    double width(std::string_view utf8, const TextStyle &style);
    double lineHeight(const TextStyle &style);

private:
    void setText(std::string_view utf8, const TextStyle &style);
    // Lays the text out within `width` on at most `maxLines` lines.
    void setBox(double width, int maxLines);

    cairo_t *cr_;
    // A font map of its own, so that its font caches go with it.
    PangoFontMap *fontMap_ = nullptr;
    PangoContext *context_ = nullptr;
    PangoLayout *layout_ = nullptr;
    PangoFontDescription *font_ = nullptr;
    double size_ = 0;
    bool bold_ = false;
};

} // namespace druvin
