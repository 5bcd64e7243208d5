/*
 * Picks the window's font. It uses Tahoma at its fixed size when the system has it or the bundled
 * file can be loaded. Otherwise it takes the system's general font, shrunk until every caption
 * fits its control. CaptionWidthNeeded measures one control as the style draws it, CaptionsFit
 * checks a list, and FitFontToCaptions steps the pixel size down over them.
 */
#include "app/window/window_font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStyle>

namespace glossmill {

int CaptionWidthNeeded(const QFont& font, const QStyle& style,
                       const CaptionBox& box) {
  const int advance = QFontMetrics(font).horizontalAdvance(box.caption);
  switch (box.kind) {
    case CaptionBox::CheckBox:
      return advance + style.pixelMetric(QStyle::PM_IndicatorWidth) +
             style.pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    case CaptionBox::PushButton:
      return advance + 2 * style.pixelMetric(QStyle::PM_ButtonMargin);
  }
  // Reached only for a kind outside the two cases, which is measured by its caption alone.
  return advance;
}

bool CaptionsFit(const QFont& font, const QStyle& style,
                 const std::vector<CaptionBox>& boxes) {
  for (const CaptionBox& box : boxes) {
    if (CaptionWidthNeeded(font, style, box) > box.width) return false;
  }
  return true;
}

QFont FitFontToCaptions(QFont base, const QStyle& style,
                        const std::vector<CaptionBox>& boxes) {
  // Tries 11 down to 7 pixels, and size 6 is then taken without a check. If the captions first fit
  // at 9 pixels, 11 and 10 fail and 9 is returned.
  for (int pixels = kWindowFontPixels; pixels > kSmallestFallbackPixels;
       --pixels) {
    base.setPixelSize(pixels);
    if (CaptionsFit(base, style, boxes)) return base;
  }
  base.setPixelSize(kSmallestFallbackPixels);
  return base;
}

bool EnsureTahoma() {
  // Loaded at most once per process; a font added twice would be listed
  // twice.
  static const bool available = [] {
    if (QFontDatabase::families().contains(QLatin1String(kWindowFontFamily),
                                           Qt::CaseInsensitive)) {
      return true;
    }
    const int id = QFontDatabase::addApplicationFont(
        QString::fromLatin1(kBundledTahomaFile));
    // addApplicationFont gives -1 when the file cannot be loaded. A loaded file must also bring a
    // family named Tahoma.
    return id >= 0 &&
           QFontDatabase::applicationFontFamilies(id).contains(
               QLatin1String(kWindowFontFamily), Qt::CaseInsensitive);
  }();
  return available;
}

QFont WindowFont(const QStyle& style, const std::vector<CaptionBox>& boxes) {
  if (EnsureTahoma()) {
    QFont font(QString::fromLatin1(kWindowFontFamily));
    font.setPixelSize(kWindowFontPixels);
    return font;
  }
  QFont sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  sans.setStyleHint(QFont::SansSerif);
  return FitFontToCaptions(sans, style, boxes);
}

}  // namespace glossmill
