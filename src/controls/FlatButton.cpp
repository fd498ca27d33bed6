/*
 * Draws a fixed-size tile button and turns mouse events into hover, press and execute.
 * SetFlatBtnType fixes the size and ground colour, clears the glyph and picks one of two painters,
 * which paintEvent and PaintTo then call. Both painters build the picture from the ground up:
 * ground, recoloured glyph, caption, and a veil when disabled. The mouse handlers share Enter
 * (pointer inside) and MDown (press in progress), which the painters read to shade the tile and
 * shift its content. The type has to be set before the glyph is loaded or the ground colour
 * changed, as setting it resets both.
 */
#include "controls/FlatButton.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace sonimage::controls {
namespace {

using imaging::TBitmap;

constexpr TAlphaColor kStripePalette[7] = {0xFFFF00FF, 0xFFFF0000, 0xFFFF6600, 0xFFFFFF00,
                                           0xFF00FF00, 0xFF0000FF, 0xFF6666CC};
constexpr int kPressedOffset = 2;
constexpr int kCaptionMarginX = 6;
constexpr int kCaptionMarginY = 3;
// A ground of this luminance or more counts as light. PaintIOS also measures its grey from this
// point.
constexpr float kLightThreshold = 178.5f;
constexpr int kGlyphOpacity = 229; // 0.9 of 255
constexpr TColor kWhite = 0x00FFFFFF;
constexpr TColor kBlack = 0x00000000;

bool IsSmall(TFlatBtnType Type)
{
    return Type == mtSmallSingle || Type == mtSmallDouble || Type == mtSmalliOS || Type == mtSmalliOSDouble;
}

bool IsWide(TFlatBtnType Type)
{
    return Type == mtDouble || Type == mtSmallDouble || Type == mtSmalliOSDouble;
}

bool IsIOS(TFlatBtnType Type)
{
    return Type == mtiOS || Type == mtSmalliOS || Type == mtSmalliOSDouble;
}

struct TCheckedGlyphs {
    TBitmap Small;
    TBitmap Large;
    TCheckedGlyphs()
    {
        // The results are ignored: a picture that fails to load leaves its bitmap as constructed,
        // and PaintFlat draws no glyph when the copy is empty.
        LoadPNGResourceBitmap(Small, u"FBCHECKEDS");
        LoadPNGResourceBitmap(Large, u"FBCHECKEDL");
    }
};

const TCheckedGlyphs& CheckedGlyphs()
{
    static const TCheckedGlyphs glyphs;
    return glyphs;
}

// Faces close to the caption face in width, tried in order where it is not installed.
void RegisterCaptionSubstitutes()
{
    // The substitution table belongs to the whole process, so the static initialiser fills it
    // once, on the first request for a caption font.
    static const bool done = [] {
        QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                                   {QStringLiteral("Selawik"), QStringLiteral("Noto Sans"),
                                    QStringLiteral("Open Sans"), QStringLiteral("Liberation Sans"),
                                    QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans Condensed"),
                                    QStringLiteral("DejaVu Sans")});
        return true;
    }();
    (void)done;
}

} // namespace

const TBitmap& CheckedGlyphSmall()
{
    return CheckedGlyphs().Small;
}

const TBitmap& CheckedGlyphLarge()
{
    return CheckedGlyphs().Large;
}

QFont CaptionFont(int ControlHeight)
{
    RegisterCaptionSubstitutes();
    // Height 60 gives 8.6, cut to 8 points, or 11 pixels; height 90 gives 13 points, or 17 pixels.
    // The lower bound of 1 below keeps the size valid for very small heights.
    const int points = static_cast<int>(std::trunc(ControlHeight * 0.16 - 1));
    QFont font(QStringLiteral("Segoe UI"));
    // Points at 96 pixels an inch, as the tile's geometry is in pixels.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points * 96.0 / 72.0))));
    return font;
}

QFont TFlatBtnVCL::CaptionFontInUse() const
{
    // The caption may use the width less both margins, 48 pixels on a tile 60 wide.
    const QFont font = CaptionFont(height());
    return FNarrowCaption ? NarrowedToFit(font, QText(), width() - 2 * kCaptionMarginX) : font;
}

TFlatBtnVCL::TFlatBtnVCL(QWidget* AOwner) : QWidget(AOwner)
{
    FBitmap.SetPixelFormat(imaging::pf32bit);
    FBitmap.SetAlphaFormat(imaging::afDefined);
    // This also sets FPainter, which must point at a painter before the first paint.
    SetFlatBtnType(mtSmallSingle);
    FfgColor = 0xFF34AADC;
    setCursor(Qt::PointingHandCursor);
}

TFlatBtnVCL::~TFlatBtnVCL() = default;

void TFlatBtnVCL::SetFlatBtnType(TFlatBtnType Value)
{
    FFlatBtnType = Value;
    const int h = IsSmall(Value) ? 60 : 90;
    int w = h;
    if (Value == mtPicture) {
        FbgColor = 0xFFFFFFFF;
    } else {
        FbgColor = (Value == mtiOS || Value == mtSmalliOS) ? 0xFFC7C7CC : 0xFF1BA1E2;
        // Two squares and a gap of 10: 130 by 60 for the small tile, 190 by 90 for the large one.
        if (IsWide(Value))
            w = 2 * h + 10;
    }
    setFixedSize(w, h);
    FBitmap.SetSize(w, h);
    ClearBitmap(FBitmap);
    FPainter = IsIOS(Value) ? &TFlatBtnVCL::PaintIOS : &TFlatBtnVCL::PaintFlat;
}

void TFlatBtnVCL::SetFlatBtnTypeOrdinal(int Value)
{
    if (Value >= mtSingle && Value <= mtSmalliOSDouble)
        SetFlatBtnType(static_cast<TFlatBtnType>(Value));
}

void TFlatBtnVCL::BgBitmapPNGResSet(const std::u16string& rn)
{
    // On failure the earlier glyph stays in place.
    LoadPNGResourceBitmap(FBitmap, rn);
}

void TFlatBtnVCL::SetText(const QString& Value)
{
    FText = Value.toStdU16String();
}

QString TFlatBtnVCL::QText() const
{
    return QString::fromStdU16String(FText);
}

void TFlatBtnVCL::SetDown(bool Value)
{
    if (FDown == Value)
        return;
    FDown = Value;
    update();
}

void TFlatBtnVCL::PaintTo(QPainter& Canvas)
{
    // The canvas belongs to the caller, and the painters leave their own pen and font set, so its
    // state is saved. The clip is needed because stripes and shifted content run past the tile's
    // edges.
    Canvas.save();
    Canvas.setClipRect(rect(), Qt::IntersectClip);
    (this->*FPainter)(Canvas);
    Canvas.restore();
}

void TFlatBtnVCL::paintEvent(QPaintEvent*)
{
    // The backing store already double-buffers the widget.
    QPainter canvas(this);
    (this->*FPainter)(canvas);
}

// The flag dark, taken from the ground, decides the colours of glyph and caption. A caption
// starting with '#' changes the checked look: a check mark replaces the glyph instead of the glyph
// being inverted.
void TFlatBtnVCL::PaintFlat(QPainter& Canvas)
{
    const int W = width();
    const int H = height();
    const int o = MDown ? kPressedOffset : 0;
    const bool hash = !FText.empty() && FText[0] == u'#';
    const TBitmap& check = FBitmap.Height() == 60 ? CheckedGlyphSmall() : CheckedGlyphLarge();

    bool dark = true;
    if (FbgColor == kStripesColor) {
        // Diagonal bands as wide as they are apart, so they tile the square without a fill.
        int penWidth = static_cast<int>(std::trunc(H / 7.0 * 2.0 / std::sqrt(2.0)));
        // On a 90-pixel square the bands repeat every 2 · 90 / 7 = 25.7 pixels sideways, which is
        // 18.2 across a 45-degree line, and the pen is 18 wide. At 190 by 90 with 14 bands the
        // spacing across is 19.2, hence the 2 extra pixels.
        int n = 7;
        if (W > H) {
            n = 14;
            penWidth += 2;
        }
        QPen pen(Qt::SolidLine);
        pen.setWidth(penWidth);
        pen.setCapStyle(Qt::RoundCap);
        Canvas.save();
        Canvas.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < n; ++i) {
            // Bands start at palette entry 4 and wrap round, so the fourth band takes entry 0.
            TAlphaColor colour = kStripePalette[(i + 4) % 7];
            if (Enter)
                colour = DarkenColor(colour);
            pen.setColor(ToQColor(ToCanvasColor(colour)));
            Canvas.setPen(pen);
            const int x = static_cast<int>(std::trunc((2 * i + 1) * (static_cast<double>(W) / n)));
            // The line runs 6 pixels beyond the top and bottom to push its round ends outward. It
            // drops as far as it moves left, which makes the 45 degrees.
            Canvas.drawLine(x + o + 6, o - 6, x + o - H - 6, o + H + 6);
        }
        Canvas.restore();
    } else {
        // The plain ground is tested, not its hover shade, so glyph and caption do not switch
        // colour as the pointer enters.
        dark = ColorLuminance(FbgColor) < kLightThreshold;
        Canvas.fillRect(0, 0, W, H, ToQColor(ToCanvasColor(Enter ? HoverColor(FbgColor) : FbgColor)));
    }

    const TBitmap* source = &FBitmap;
    TPixelProc proc;
    if (!FDown)
        proc = dark ? AlphaToWhite : AlphaToGrey;
    else if (hash) {
        source = &check;
        proc = dark ? AlphaToWhite : AlphaToGrey;
    } else
        proc = dark ? InvertAlphaToWhite : InvertAlphaToGrey;
    TBitmap glyph;
    ApplyPixelProc(*source, glyph, proc);
    if (!glyph.Empty()) {
        // The glyph's square, centred; what the offset pushes past the edge is cut off.
        const int left = static_cast<int>(std::nearbyint((W - H) / 2.0));
        // For 190 by 90 the square runs from 50 to 140. The image is scaled to fit it.
        const int right = static_cast<int>(std::nearbyint((W - H) / 2.0 + H));
        Canvas.save();
        Canvas.setClipRect(QRect(0, 0, W, H), Qt::IntersectClip);
        Canvas.setOpacity(Canvas.opacity() * kGlyphOpacity / 255.0);
        Canvas.drawImage(QRect(left + o, o, right - left, H), WrapPremultiplied(glyph));
        Canvas.restore();
    }

    if (!FText.empty()) {
        TColor base = dark ? kWhite : kBlack;
        // Inverting the glyph turns its clear surroundings white or grey, so the caption swaps to
        // the opposite colour to stay readable. With '#' nothing is inverted and the colour stays.
        if (FDown && !hash)
            base = dark ? kBlack : kWhite;
        Canvas.setPen(ToQColor(MixColors(ToCanvasColor(FbgColor), base, 0.9f)));
        Canvas.setFont(CaptionFontInUse());
        const QRect box = RectLTRB(kCaptionMarginX, kCaptionMarginY, W - kCaptionMarginX, H - kCaptionMarginY);
        DrawTextBottomLeft(Canvas, box.translated(o, o), QText());
    }

    if (!isEnabled())
        DrawOverlay(Canvas, QRect(0, 0, W, H), kBlack, 0.1f);
}

void TFlatBtnVCL::PaintIOS(QPainter& Canvas)
{
    const int W = width();
    const int H = height();
    const int o = MDown ? kPressedOffset : 0;
    // A toggle shows on hover the state a click would lead to: down and hovered looks inactive, up
    // and hovered looks active. A press looks active in either mode.
    const bool active = FToggle ? (MDown || (FDown != Enter)) : (MDown || FDown || Enter);

    // A grey that stands off the ground: lighter on a dark ground, darker on a light one.
    const float d = ColorLuminance(FbgColor) - kLightThreshold;
    // Black gives 255 − 89 = 166, white gives 2 · 76.5 = 153, and 0xFFC7C7CC, at luminance 199.6,
    // gives 42. Results stay within 0..255, so the value fits each byte below.
    const int v = d < 0 ? 255 - static_cast<int>(std::trunc(-d / 2.0f)) : static_cast<int>(std::trunc(2.0f * d));
    const TAlphaColor grey = 0xFF000000u | (TAlphaColor(v) << 16) | (TAlphaColor(v) << 8) | TAlphaColor(v);

    Canvas.fillRect(0, 0, W, H, ToQColor(ToCanvasColor(FbgColor)));
    // With equal colours only the bare ground is drawn, without glyph, dot, caption or veil.
    if (FbgColor == FfgColor)
        return;

    const TAlphaColor ink = active ? FfgColor : grey;
    TBitmap glyph;
    ApplyColorPixelProc(FBitmap, glyph, AlphaToColor, ToCanvasColor(ink));
    // The glyph keeps its own size here, so it is centred only if it is H pixels wide.
    if (!glyph.Empty())
        Canvas.drawImage(QPoint((W - H) / 2 + o, o), WrapPremultiplied(glyph));

    if (FColorDot) {
        // The dot spans 6 to 12 on a 60-pixel tile and 9 to 18 on a 90-pixel one, moving with the
        // press offset.
        const int lo = static_cast<int>(std::nearbyint(0.1 * H)) + o;
        const int hi = static_cast<int>(std::nearbyint(0.2 * H)) + o;
        Canvas.save();
        Canvas.setRenderHint(QPainter::Antialiasing);
        Canvas.setPen(Qt::NoPen);
        Canvas.setBrush(ToQColor(ToCanvasColor(FfgColor)));
        Canvas.drawEllipse(QRectF(lo, lo, hi - lo, hi - lo));
        Canvas.restore();
    }

    if (!FText.empty()) {
        Canvas.setPen(ToQColor(ToCanvasColor(ink)));
        Canvas.setFont(CaptionFontInUse());
        const QRect box = RectLTRB(kCaptionMarginX, kCaptionMarginY, W - kCaptionMarginX, H - kCaptionMarginY);
        DrawTextBottomCenter(Canvas, box.translated(o, o), QText());
    }

    // Laying the ground colour over everything at half strength fades the content towards the
    // ground.
    if (!isEnabled())
        DrawOverlay(Canvas, QRect(0, 0, W, H), ToCanvasColor(FbgColor), 0.5f);
}

void TFlatBtnVCL::MouseEnter()
{
    Enter = true;
    update();
}

void TFlatBtnVCL::MouseLeave()
{
    Enter = false;
    // Dropping the press here is what stops a later release from executing.
    MDown = false;
    update();
}

void TFlatBtnVCL::enterEvent(QEnterEvent*)
{
    if (isEnabled())
        MouseEnter();
}

void TFlatBtnVCL::leaveEvent(QEvent*)
{
    MouseLeave();
}

void TFlatBtnVCL::mousePressEvent(QMouseEvent* Event)
{
    // While a button is held every press comes here, even one outside the control.
    if (!rect().contains(Event->position().toPoint()))
        return;
    // The pointer may already be inside without Enter being set, for instance when the control was
    // disabled as it entered.
    if (!Enter)
        Enter = true;
    MDown = true;
    update();
}

void TFlatBtnVCL::mouseMoveEvent(QMouseEvent* Event)
{
    // Moves arrive only while a button is held; the toolkit holds back the leave until the
    // release, but leaving must cancel the press at once.
    const bool inside = rect().contains(Event->position().toPoint());
    if (!inside && Enter)
        MouseLeave();
    else if (inside && !Enter)
        MouseEnter();
}

void TFlatBtnVCL::mouseReleaseEvent(QMouseEvent* Event)
{
    // This must come before the MDown test: leaving clears MDown, so a release outside does not
    // execute.
    if (!rect().contains(Event->position().toPoint()) && Enter)
        MouseLeave();
    // A handler of OnExecute may delete the button; the guarded pointer then turns null and update
    // is skipped. MDown is cleared before the signal, so a repaint during the handler shows the
    // button released.
    QPointer<TFlatBtnVCL> self(this);
    if (MDown) {
        MDown = false;
        emit OnExecute(this);
    }
    if (self)
        update();
}

} // namespace sonimage::controls
