// The window's font: Tahoma at 11 pixels, the font the layout's fixed
// widths were made for.
//
// Linux desktops rarely have Tahoma. Debian's fonts-wine ships a
// metric-compatible Tahoma file that fontconfig does not list; it is loaded
// as an application font when the system has no Tahoma. Without either,
// the default sans-serif is used at the largest pixel size (at most 11) at
// which every caption fits its control, so no caption is clipped.
#ifndef GLOSSMILL_APP_WINDOW_WINDOW_FONT_H_
#define GLOSSMILL_APP_WINDOW_WINDOW_FONT_H_

#include <QFont>
#include <QString>
#include <vector>

class QStyle;

namespace glossmill {

inline constexpr char kWindowFontFamily[] = "Tahoma";
inline constexpr int kWindowFontPixels = 11;
// Where fonts-wine installs its Tahoma.
inline constexpr char kBundledTahomaFile[] = "/usr/share/wine/fonts/tahoma.ttf";
// Below this the fallback font stops shrinking, fitting or not.
inline constexpr int kSmallestFallbackPixels = 6;

// A control with a caption of fixed width.
struct CaptionBox {
  enum Kind { PushButton, CheckBox };
  Kind kind;
  QString caption;
  int width;  // the control's width in pixels
};

// The width `box` needs to show its whole caption in `font`: the caption's
// advance plus, for a check box, the indicator and the spacing after it,
// and for a push button its margins, as `style` draws them.
int CaptionWidthNeeded(const QFont& font, const QStyle& style,
                       const CaptionBox& box);

// Whether every caption of `boxes` fits its control in `font`.
bool CaptionsFit(const QFont& font, const QStyle& style,
                 const std::vector<CaptionBox>& boxes);

// `base` at the largest pixel size from kWindowFontPixels down to
// kSmallestFallbackPixels at which CaptionsFit holds; at the smallest when
// none fits.
QFont FitFontToCaptions(QFont base, const QStyle& style,
                        const std::vector<CaptionBox>& boxes);

// Whether a family named Tahoma is available, loading kBundledTahomaFile
// once when the system has none. REQUIRES: a QGuiApplication exists.
bool EnsureTahoma();

// Tahoma at 11 pixels when EnsureTahoma() holds; otherwise the default
// sans-serif fitted to `boxes`. REQUIRES: a QGuiApplication exists.
QFont WindowFont(const QStyle& style, const std::vector<CaptionBox>& boxes);

}  // namespace glossmill

#endif  // GLOSSMILL_APP_WINDOW_WINDOW_FONT_H_
