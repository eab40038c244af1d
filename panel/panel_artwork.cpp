#include "panel/panel_artwork.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRadialGradient>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace corvane {
namespace {

// ---------------------------------------------------------------------------
// Geometry
//
// Everything is drawn in the window's logical pixels, the painter scaled to
// the device pixel ratio, so the picture is as sharp at every ratio and the
// buttons, LED holes and switch lie where the layout puts the zones and LEDs.

// Lettering stays above this many pixels from the window's bottom edge (the
// picture widget reaches below the window).
constexpr double kBottomMargin = 4.0;

QPointF Centre(const QRect& r) { return QRectF(r).center(); }

// ---------------------------------------------------------------------------
// Deterministic noise. A small PCG32 so the grain is identical on every
// platform and standard library (std:: distributions are not portable).

class Pcg32 {
public:
    explicit Pcg32(std::uint64_t seed)
    {
        Next();
        state_ += seed;
        Next();
    }

    std::uint32_t Next()
    {
        const std::uint64_t old = state_;
        state_ = old * 6364136223846793005ULL + kIncrement;
        const auto xorshifted = static_cast<std::uint32_t>(((old >> 18U) ^ old) >> 27U);
        const auto rot = static_cast<std::uint32_t>(old >> 59U);
        return (xorshifted >> rot) | (xorshifted << ((32U - rot) & 31U));
    }

    // Uniform in [-0.5, 0.5).
    double Centred() { return static_cast<double>(Next()) / 4294967296.0 - 0.5; }

private:
    static constexpr std::uint64_t kIncrement = 1442695040888963407ULL;
    std::uint64_t state_ = 0;
};

// Horizontal running-average blur, clamped at the ends.
void BoxBlur(std::vector<double>& line, int radius)
{
    const int n = static_cast<int>(line.size());
    std::vector<double> prefix(line.size() + 1, 0.0);
    for (int i = 0; i < n; ++i)
        prefix[i + 1] = prefix[i] + line[i];
    std::vector<double> out(line.size());
    for (int i = 0; i < n; ++i) {
        const int lo = std::max(0, i - radius);
        const int hi = std::min(n, i + radius + 1);
        out[i] = (prefix[hi] - prefix[lo]) / (hi - lo);
    }
    line.swap(out);
}

int ClampChannel(double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); }

// Fills `image` with brushed aluminium: long horizontal streaks at a few
// scales, a per-row shade so the grain reads as lines, fine pixel noise, a soft
// vertical light falloff and a couple of broad sheen bands across the width.
// `brightness` is the mid-grey of the metal.
void FillBrushedMetal(QImage& image, std::uint64_t seed, double brightness, double ratio = 1.0)
{
    const int w = image.width();
    const int h = image.height();
    Pcg32 rng(seed);
    std::vector<double> coarse(static_cast<std::size_t>(w));
    std::vector<double> fine(static_cast<std::size_t>(w));
    const double span = std::max(1, w - 1);

    for (int y = 0; y < h; ++y) {
        for (auto& v : coarse)
            v = rng.Centred();
        for (auto& v : fine)
            v = rng.Centred();
        BoxBlur(coarse, static_cast<int>(std::lround(40 * ratio)));
        BoxBlur(coarse, static_cast<int>(std::lround(40 * ratio)));
        BoxBlur(fine, static_cast<int>(std::lround(5 * ratio)));
        const double row_shade = rng.Centred() * 5.0;
        const double fy = h > 1 ? static_cast<double>(y) / (h - 1) : 0.0;
        const double vertical = 7.0 - 13.0 * fy;

        auto* px = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double fx = x / span;
            const double sheen = 5.0 * std::cos((fx - 0.30) * 2.0 * std::numbers::pi)
                + 2.5 * std::cos((fx - 0.72) * 6.0 * std::numbers::pi);
            const double grain = coarse[x] * 95.0 + fine[x] * 22.0 + rng.Centred() * 4.0;
            const double v = brightness + vertical + sheen + row_shade + grain;
            // A touch of blue keeps the metal from looking like grey plastic.
            px[x] = qRgb(ClampChannel(v - 3.0), ClampChannel(v - 1.0), ClampChannel(v + 2.0));
        }
    }
}

// ---------------------------------------------------------------------------
// Lettering

const QColor kInk(38, 40, 44);

QFont PanelFont(int pixel_size, QFont::Weight weight, double letter_spacing = 0.0)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
    font.setPixelSize(pixel_size);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    if (letter_spacing != 0.0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letter_spacing);
    return font;
}

// Screen-printed text with a faint light edge underneath, which is how dark
// print on brushed metal catches the light.
void DrawLegend(
    QPainter& p, const QRectF& rect, int flags, const QString& text, const QFont& font, const QColor& ink = kInk)
{
    p.save();
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 110));
    p.drawText(rect.translated(0.0, 1.0), flags, text);
    p.setPen(ink);
    p.drawText(rect, flags, text);
    p.restore();
}

// Width of `text` as drawn, excluding the trailing letter spacing.
double TextWidth(const QFont& font, const QString& text)
{
    const QFontMetricsF fm(font);
    return fm.horizontalAdvance(text) - font.letterSpacing();
}

// A legend centred on `centre_x` with a thin printed rule on either side,
// running from `left` to `right`.
void DrawRuledLegend(
    QPainter& p, double left, double right, double centre_x, double centre_y, const QString& text, const QFont& font)
{
    const double tw = TextWidth(font, text);
    const double gap = 8.0;
    const QRectF text_rect(centre_x - tw / 2.0 - 20.0, centre_y - 10.0, tw + 40.0, 20.0);
    // AbsoluteSpacing adds space after every glyph, so nudge right by half of it
    // to keep the word optically centred.
    DrawLegend(p, text_rect.translated(font.letterSpacing() / 2.0, 0.0), Qt::AlignCenter, text, font);

    p.save();
    const double y = std::floor(centre_y) + 0.5;
    const double a = centre_x - tw / 2.0 - gap;
    const double b = centre_x + tw / 2.0 + gap;
    p.setPen(QPen(QColor(255, 255, 255, 100), 1.0));
    p.drawLine(QPointF(left, y + 1.0), QPointF(a, y + 1.0));
    p.drawLine(QPointF(b, y + 1.0), QPointF(right, y + 1.0));
    p.setPen(QPen(QColor(kInk.red(), kInk.green(), kInk.blue(), 200), 1.0));
    p.drawLine(QPointF(left, y), QPointF(a, y));
    p.drawLine(QPointF(b, y), QPointF(right, y));
    p.restore();
}

// ---------------------------------------------------------------------------
// Panel parts

void DrawPanelEdges(QPainter& p, double w, double h)
{
    // Rolled top edge catching the light, darker bottom edge: rows and columns
    // one logical pixel wide.
    const auto row = [&](double y, const QColor& c) { p.fillRect(QRectF(0.0, y, w, 1.0), c); };
    const auto column = [&](double x, const QColor& c) { p.fillRect(QRectF(x, 0.0, 1.0, h), c); };
    row(0, QColor(255, 255, 255, 170));
    row(1, QColor(255, 255, 255, 80));
    row(h - 3, QColor(0, 0, 0, 60));
    row(h - 2, QColor(0, 0, 0, 110));
    row(h - 1, QColor(0, 0, 0, 170));
    column(0, QColor(255, 255, 255, 110));
    column(w - 1, QColor(0, 0, 0, 90));

    // Soft shading toward the ends, where the rack ears bend back.
    for (const bool left : {true, false}) {
        QLinearGradient g(left ? QPointF(0, 0) : QPointF(w, 0), left ? QPointF(26, 0) : QPointF(w - 26, 0));
        g.setColorAt(0.0, QColor(0, 0, 0, 26));
        g.setColorAt(1.0, QColor(0, 0, 0, 0));
        p.fillRect(left ? QRectF(0, 0, 26, h) : QRectF(w - 26, 0, 26, h), g);
    }
}

// A Phillips pan-head rack screw with a nylon washer, seated in a slotted
// mounting hole.
void DrawRackScrew(QPainter& p, const QPointF& c)
{
    p.save();
    // Slot in the ear: rack rail shows dark through it.
    const QRectF slot(c.x() - 10.0, c.y() - 5.0, 20.0, 10.0);
    QPainterPath slot_path;
    slot_path.addRoundedRect(slot, 5.0, 5.0);
    QLinearGradient edge(slot.topLeft(), slot.bottomLeft());
    edge.setColorAt(0.0, QColor(60, 62, 66));
    edge.setColorAt(1.0, QColor(238, 240, 244));
    p.setPen(Qt::NoPen);
    p.setBrush(edge);
    p.drawPath(slot_path);
    p.setBrush(QColor(26, 27, 30));
    p.drawRoundedRect(slot.adjusted(0.8, 0.8, -0.8, -0.8), 4.2, 4.2);

    // Soft shadow cast by the head down onto the metal.
    QRadialGradient shadow(c + QPointF(0.6, 1.6), 8.5);
    shadow.setColorAt(0.0, QColor(0, 0, 0, 120));
    shadow.setColorAt(0.75, QColor(0, 0, 0, 50));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setBrush(shadow);
    p.drawEllipse(c + QPointF(0.6, 1.6), 8.5, 8.5);

    // Washer.
    p.setBrush(QColor(44, 45, 48));
    p.drawEllipse(c, 7.0, 7.0);

    // Head: domed steel.
    QRadialGradient head(c + QPointF(-1.8, -2.2), 7.5);
    head.setColorAt(0.0, QColor(236, 238, 240));
    head.setColorAt(0.45, QColor(178, 181, 186));
    head.setColorAt(1.0, QColor(92, 95, 100));
    p.setBrush(head);
    p.setPen(QPen(QColor(60, 62, 66), 0.6));
    p.drawEllipse(c, 5.6, 5.6);

    // Cross recess.
    p.setPen(QPen(QColor(40, 41, 44), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(-2.8, 0.0), c + QPointF(2.8, 0.0));
    p.drawLine(c + QPointF(0.0, -2.8), c + QPointF(0.0, 2.8));
    p.setPen(QPen(QColor(255, 255, 255, 110), 0.7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(-2.6, 1.0), c + QPointF(-1.0, 1.0));
    p.drawLine(c + QPointF(1.0, 1.0), c + QPointF(2.6, 1.0));
    p.restore();
}

// The mains rocker: a black bezel flush in the panel with the rocker shown in
// the ON position (the "I" half pressed in, the "O" half standing proud).
void DrawPowerSwitch(QPainter& p, const QRect& switch_zone)
{
    const QRectF zone(switch_zone);
    const QPointF centre = zone.center();
    p.save();
    p.setPen(Qt::NoPen);

    // Cut-out shadow: dark above, bright lip below, all inside the zone.
    const QRectF cut = zone.adjusted(0.4, 0.4, -0.4, -0.4);
    QLinearGradient lip(cut.topLeft(), cut.bottomLeft());
    lip.setColorAt(0.0, QColor(70, 72, 76));
    lip.setColorAt(0.5, QColor(120, 122, 126));
    lip.setColorAt(1.0, QColor(236, 238, 242));
    p.setBrush(lip);
    p.drawRoundedRect(cut, 3.2, 3.2);

    // Bezel.
    const QRectF bezel = cut.adjusted(1.0, 1.0, -1.0, -1.0);
    QLinearGradient bezel_g(bezel.topLeft(), bezel.bottomLeft());
    bezel_g.setColorAt(0.0, QColor(52, 53, 56));
    bezel_g.setColorAt(1.0, QColor(28, 29, 31));
    p.setBrush(bezel_g);
    p.drawRoundedRect(bezel, 2.6, 2.6);

    // Well the rocker pivots in.
    const QRectF well = bezel.adjusted(2.2, 2.2, -2.2, -2.2);
    p.setBrush(QColor(8, 8, 9));
    p.drawRoundedRect(well, 1.6, 1.6);

    const QRectF rocker = well.adjusted(0.9, 0.9, -0.9, -0.9);
    const double pivot = centre.y() - 1.0;
    const QRectF top_half(rocker.left(), rocker.top(), rocker.width(), pivot - rocker.top());
    const QRectF bottom_half(rocker.left(), pivot, rocker.width(), rocker.bottom() - pivot);

    // Pressed "I" half: flat, sunk, evenly dim.
    QLinearGradient top_g(top_half.topLeft(), top_half.bottomLeft());
    top_g.setColorAt(0.0, QColor(30, 31, 33));
    top_g.setColorAt(1.0, QColor(44, 45, 48));
    p.setBrush(top_g);
    p.drawRoundedRect(top_half, 1.2, 1.2);

    // Raised "O" half: bright along the ridge at the pivot, falling away toward
    // the bottom edge.
    QLinearGradient bottom_g(bottom_half.topLeft(), bottom_half.bottomLeft());
    bottom_g.setColorAt(0.0, QColor(96, 98, 103));
    bottom_g.setColorAt(0.18, QColor(64, 66, 70));
    bottom_g.setColorAt(1.0, QColor(22, 23, 25));
    p.setBrush(bottom_g);
    p.drawRoundedRect(bottom_half, 1.2, 1.2);
    p.setPen(QPen(QColor(255, 255, 255, 90), 0.8));
    p.drawLine(QPointF(bottom_half.left() + 1.0, pivot + 0.5), QPointF(bottom_half.right() - 1.0, pivot + 0.5));
    // Fine ribs on the raised half for grip.
    p.setPen(QPen(QColor(0, 0, 0, 70), 0.7));
    for (int i = 1; i <= 3; ++i) {
        const double y = bottom_half.bottom() - 2.0 - 2.2 * i;
        p.drawLine(QPointF(bottom_half.left() + 2.5, y), QPointF(bottom_half.right() - 2.5, y));
    }

    // Markings moulded in white.
    p.setPen(QPen(QColor(226, 228, 230), 1.6, Qt::SolidLine, Qt::FlatCap));
    const double mark_x = centre.x();
    p.drawLine(QPointF(mark_x, top_half.top() + 5.0), QPointF(mark_x, top_half.top() + 12.0));
    p.setPen(QPen(QColor(226, 228, 230), 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(mark_x, bottom_half.top() + 7.5), 3.0, 3.3);
    p.restore();

    // Legend above the switch.
    const QFont font = PanelFont(8, QFont::Bold, 1.0);
    const QRectF label(centre.x() - 30.0 + 0.5, zone.top() - 15.0, 60.0, 11.0);
    DrawLegend(p, label, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("POWER"), font);
}

void DrawLogo(QPainter& p)
{
    const double left = 178.0;
    const double baseline = 86.0;

    // Wordmark.
    QFont word = PanelFont(40, QFont::Bold, -1.2);
    const QString name = QStringLiteral("Corvane");
    const double word_width = TextWidth(word, name);
    p.save();
    p.setFont(word);
    p.setPen(QColor(255, 255, 255, 120));
    p.drawText(QPointF(left, baseline + 1.0), name);
    p.setPen(QColor(30, 31, 35));
    p.drawText(QPointF(left, baseline), name);
    p.restore();

    // Accent rule under the wordmark.
    p.save();
    p.setPen(Qt::NoPen);
    const QRectF rule(left + 2.0, baseline + 7.0, word_width - 2.0, 2.0);
    p.setBrush(QColor(255, 255, 255, 110));
    p.drawRect(rule.translated(0.0, 1.0));
    p.setBrush(QColor(30, 31, 35));
    p.drawRect(QRectF(rule.left(), rule.top(), rule.width() - 26.0, rule.height()));
    p.setBrush(QColor(196, 58, 34));
    p.drawRect(QRectF(rule.right() - 22.0, rule.top(), 22.0, rule.height()));
    p.restore();

    // Product line, tracked out to the wordmark's width.
    const QString product = QStringLiteral("8 x 8 PATCH BAY  \u00B7  USB");
    QFont small = PanelFont(10, QFont::DemiBold, 0.0);
    const double natural = TextWidth(small, product);
    const auto n = static_cast<double>(product.size() - 1);
    const double spacing = n > 0 ? (word_width - 2.0 - natural) / n : 0.0;
    small.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    DrawLegend(
        p, QRectF(left + 2.0, baseline + 13.0, word_width + 40.0, 14.0), Qt::AlignLeft | Qt::AlignTop, product, small);
}

// A recessed LED window: black bezel ring sunk into the panel with a dark lens
// the size of the LED in it. The application paints the lit LED on top.
void DrawLedHole(QPainter& p, const QPointF& c)
{
    p.save();
    p.setPen(Qt::NoPen);
    QLinearGradient lip(c + QPointF(0, -7.2), c + QPointF(0, 7.2));
    lip.setColorAt(0.0, QColor(70, 72, 76));
    lip.setColorAt(1.0, QColor(240, 242, 246));
    p.setBrush(lip);
    p.drawEllipse(c, 7.2, 7.2);

    QLinearGradient ring(c + QPointF(0, -6.4), c + QPointF(0, 6.4));
    ring.setColorAt(0.0, QColor(22, 23, 25));
    ring.setColorAt(1.0, QColor(58, 60, 64));
    p.setBrush(ring);
    p.drawEllipse(c, 6.4, 6.4);

    QRadialGradient lens(c + QPointF(-1.2, -1.5), 5.6);
    lens.setColorAt(0.0, QColor(46, 40, 38));
    lens.setColorAt(0.6, QColor(20, 18, 18));
    lens.setColorAt(1.0, QColor(6, 6, 6));
    p.setBrush(lens);
    p.drawEllipse(c, 5.0, 5.0);

    p.setBrush(QColor(255, 255, 255, 70));
    p.drawEllipse(c + QPointF(-1.7, -1.9), 1.3, 1.0);
    p.restore();
}

// A black rubber push-button cap standing in a round cut-out.
void DrawPushButton(QPainter& p, const QPointF& c)
{
    p.save();
    p.setPen(Qt::NoPen);

    // Cut-out edge: shaded above, lit below.
    QLinearGradient lip(c + QPointF(0, -13.6), c + QPointF(0, 13.6));
    lip.setColorAt(0.0, QColor(62, 64, 68));
    lip.setColorAt(0.55, QColor(130, 132, 136));
    lip.setColorAt(1.0, QColor(242, 244, 248));
    p.setBrush(lip);
    p.drawEllipse(c, 13.6, 13.6);

    // Gap around the cap.
    p.setBrush(QColor(10, 10, 11));
    p.drawEllipse(c, 12.7, 12.7);

    // Cap body: matte rubber, lit softly from the upper left.
    QRadialGradient body(c + QPointF(-3.5, -4.5), 15.0);
    body.setColorAt(0.0, QColor(78, 79, 83));
    body.setColorAt(0.45, QColor(45, 46, 49));
    body.setColorAt(1.0, QColor(20, 20, 22));
    p.setBrush(body);
    p.drawEllipse(c, 11.9, 11.9);

    // Slightly domed face, a touch lighter than the skirt.
    QRadialGradient face(c + QPointF(-2.5, -3.0), 11.0);
    face.setColorAt(0.0, QColor(90, 91, 95, 150));
    face.setColorAt(0.6, QColor(60, 61, 64, 40));
    face.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setBrush(face);
    p.drawEllipse(c, 9.8, 9.8);

    // Edge between face and skirt.
    p.setBrush(Qt::NoBrush);
    QLinearGradient rim(c + QPointF(0, -10), c + QPointF(0, 10));
    rim.setColorAt(0.0, QColor(255, 255, 255, 70));
    rim.setColorAt(0.5, QColor(255, 255, 255, 10));
    rim.setColorAt(1.0, QColor(0, 0, 0, 90));
    p.setPen(QPen(QBrush(rim), 0.8));
    p.drawEllipse(c, 9.8, 9.8);

    // Soft specular highlight on the upper left of the skirt.
    QPen sheen(QColor(255, 255, 255, 60), 1.2, Qt::SolidLine, Qt::RoundCap);
    p.setPen(sheen);
    const QRectF arc(c.x() - 11.0, c.y() - 11.0, 22.0, 22.0);
    p.drawArc(arc, 100 * 16, 60 * 16);
    p.restore();
}

void DrawChannelSection(QPainter& p, const PanelLayout& layout, double visible_bottom)
{
    for (int ch = 0; ch < 8; ++ch) {
        DrawLedHole(p, Centre(layout.inputLeds[ch]));
        DrawPushButton(p, Centre(layout.inputButtons[ch]));
        DrawLedHole(p, Centre(layout.outputLeds[ch]));
        DrawPushButton(p, Centre(layout.outputButtons[ch]));
    }

    const double first_x = Centre(layout.inputButtons[0]).x();
    const double last_x = Centre(layout.inputButtons[7]).x();
    const double mid_x = (first_x + last_x) / 2.0;
    const double rule_left = first_x - 13.0;
    const double rule_right = last_x + 13.0;

    // Group legends: INPUT above the input LEDs, OUTPUT below the output buttons.
    const QFont group = PanelFont(10, QFont::Bold, 2.0);
    const double input_y = layout.inputLeds[0].top() - 13.0;
    DrawRuledLegend(p, rule_left, rule_right, mid_x, input_y, QStringLiteral("INPUT"), group);
    const double output_y
        = std::min(layout.outputButtons[0].top() + layout.outputButtons[0].height() + 13.0, visible_bottom - 10.0);
    DrawRuledLegend(p, rule_left, rule_right, mid_x, output_y, QStringLiteral("OUTPUT"), group);

    // Channel numbers between the rows.
    const QFont number = PanelFont(12, QFont::Bold);
    const double top = layout.inputButtons[0].top() + layout.inputButtons[0].height();
    const double bottom = layout.outputLeds[0].top();
    const double centre_y = (top + bottom) / 2.0;
    for (int ch = 0; ch < 8; ++ch) {
        const double x = Centre(layout.inputButtons[ch]).x();
        DrawLegend(p, QRectF(x - 12.0, centre_y - 9.0, 24.0, 18.0), Qt::AlignCenter, QString::number(ch + 1), number);
    }
}

void DrawModelBadge(QPainter& p, const PanelLayout& layout)
{
    // Model designation centred in the free space between the last channel and
    // the right rack ear, balancing the wordmark on the left.
    const double free_left = Centre(layout.inputButtons[7]).x() + 14.0;
    const double free_right = layout.picture.width() - 30.0;
    const double cx = (free_left + free_right) / 2.0;
    const QFont model = PanelFont(14, QFont::Bold, 1.0);
    const QFont caption = PanelFont(8, QFont::DemiBold, 0.8);
    DrawLegend(p, QRectF(cx - 60.0 + 0.5, 70.0, 120.0, 16.0), Qt::AlignCenter, QStringLiteral("CV-88"), model);
    DrawLegend(p, QRectF(cx - 60.0 + 0.4, 88.0, 120.0, 12.0), Qt::AlignCenter, QStringLiteral("ROUTING MATRIX"),
        caption, QColor(70, 72, 76));
}

// ---------------------------------------------------------------------------
// Icon parts

void DrawIconTile(QPainter& p, const QRectF& tile, double radius, double s)
{
    // Drop shadow.
    p.save();
    p.setPen(Qt::NoPen);
    for (int i = 6; i >= 1; --i) {
        const double grow = s * 0.006 * i;
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawRoundedRect(tile.adjusted(-grow, -grow * 0.4, grow, grow * 1.8), radius + grow, radius + grow);
    }
    p.restore();

    // Metal face.
    QImage metal(tile.size().toSize() + QSize(2, 2), QImage::Format_RGB32);
    FillBrushedMetal(metal, 0xC0A7A2EULL, 200.0);
    QPainterPath path;
    path.addRoundedRect(tile, radius, radius);
    p.save();
    p.setClipPath(path);
    p.drawImage(tile.topLeft(), metal);
    QLinearGradient light(tile.topLeft(), tile.bottomLeft());
    light.setColorAt(0.0, QColor(255, 255, 255, 50));
    light.setColorAt(0.5, QColor(255, 255, 255, 0));
    light.setColorAt(1.0, QColor(0, 0, 0, 40));
    p.fillRect(tile, light);
    p.restore();

    // Bevelled edge.
    p.save();
    QLinearGradient edge(tile.topLeft(), tile.bottomLeft());
    edge.setColorAt(0.0, QColor(255, 255, 255, 200));
    edge.setColorAt(0.5, QColor(150, 152, 156, 120));
    edge.setColorAt(1.0, QColor(40, 42, 46, 200));
    p.setPen(QPen(QBrush(edge), std::max(1.0, s / 128.0)));
    p.setBrush(Qt::NoBrush);
    const double inset = std::max(0.5, s / 256.0);
    p.drawRoundedRect(tile.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    p.restore();
}

} // namespace

QSize PanelPictureSize(const PanelLayout& layout, qreal ratio)
{
    return {static_cast<int>(std::ceil(layout.picture.width() * ratio - 1e-9)),
        static_cast<int>(std::ceil(layout.picture.height() * ratio - 1e-9))};
}

QImage DrawPanelArtwork(const PanelLayout& layout, qreal ratio)
{
    QImage image(PanelPictureSize(layout, ratio), QImage::Format_RGB32);
    // The grain is laid per device pixel; its streaks keep their length on the panel.
    FillBrushedMetal(image, 0x5EEDC0DE2024ULL, 196.0, ratio);
    image.setDevicePixelRatio(ratio);

    const double w = layout.picture.width();
    const double h = layout.picture.height();
    const double visible_bottom = layout.window.height() - layout.picture.top() - kBottomMargin;

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The layout is in window coordinates; the picture begins at Image1.
    p.translate(-layout.picture.topLeft());

    DrawPanelEdges(p, w, h);

    // Rack ear screws on the standard rail centres.
    const double ear_x = 17.5;
    // The bottom few rows are hidden below the window edge, so the lower pair
    // sits as far from the visible bottom as the upper pair does from the top.
    const double screw_top = 13.0;
    const double screw_bottom = std::floor(visible_bottom) - 10.0;
    DrawRackScrew(p, QPointF(ear_x, screw_top));
    DrawRackScrew(p, QPointF(ear_x, screw_bottom));
    DrawRackScrew(p, QPointF(w - ear_x, screw_top));
    DrawRackScrew(p, QPointF(w - ear_x, screw_bottom));

    DrawPowerSwitch(p, layout.powerSwitch);
    DrawLogo(p);
    DrawChannelSection(p, layout, visible_bottom);
    DrawModelBadge(p, layout);

    p.end();
    return image;
}

QImage DrawAppIcon(int size)
{
    const int n = std::max(16, size);
    const double s = n;
    QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);

    const QRectF tile(s * 0.06, s * 0.05, s * 0.88, s * 0.88);
    const double radius = s * 0.16;
    DrawIconTile(p, tile, radius, s);

    // Recessed dark field holding the patch grid.
    const QRectF field = tile.adjusted(s * 0.11, s * 0.11, -s * 0.11, -s * 0.11);
    const double field_radius = s * 0.06;
    p.save();
    p.setPen(Qt::NoPen);
    QLinearGradient lip(field.topLeft(), field.bottomLeft());
    lip.setColorAt(0.0, QColor(70, 72, 76));
    lip.setColorAt(1.0, QColor(245, 247, 250));
    p.setBrush(lip);
    const double lip_w = std::max(1.0, s * 0.012);
    p.drawRoundedRect(field.adjusted(-lip_w, -lip_w, lip_w, lip_w), field_radius + lip_w, field_radius + lip_w);
    QLinearGradient field_g(field.topLeft(), field.bottomLeft());
    field_g.setColorAt(0.0, QColor(16, 17, 19));
    field_g.setColorAt(1.0, QColor(34, 35, 38));
    p.setBrush(field_g);
    p.drawRoundedRect(field, field_radius, field_radius);
    p.restore();

    // 8 x 8 crosspoints; one lit per output column.
    constexpr std::array<int, 8> kRoute = {0, 1, 3, 2, 4, 6, 5, 7};
    const double pitch = field.width() / 8.0;
    const double dot = pitch * (s < 40.0 ? 0.34 : 0.26);
    p.save();
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
            const QPointF c(field.left() + pitch * (col + 0.5), field.top() + pitch * (row + 0.5));
            // Unlit crosspoints only turn into mud at the smallest sizes.
            if (kRoute[col] == row || s < 40.0)
                continue;
            p.setBrush(QColor(62, 64, 68));
            p.drawEllipse(c, dot, dot);
        }
    }
    // Lit crosspoints: glow, then the bright lens.
    for (int col = 0; col < 8; ++col) {
        const QPointF c(field.left() + pitch * (col + 0.5), field.top() + pitch * (kRoute[col] + 0.5));
        QRadialGradient glow(c, pitch * 0.75);
        glow.setColorAt(0.0, QColor(255, 170, 40, 150));
        glow.setColorAt(1.0, QColor(255, 140, 20, 0));
        p.setBrush(glow);
        p.drawEllipse(c, pitch * 0.75, pitch * 0.75);
    }
    for (int col = 0; col < 8; ++col) {
        const QPointF c(field.left() + pitch * (col + 0.5), field.top() + pitch * (kRoute[col] + 0.5));
        QRadialGradient lens(c + QPointF(-dot * 0.3, -dot * 0.3), dot * 1.5);
        lens.setColorAt(0.0, QColor(255, 246, 210));
        lens.setColorAt(0.5, QColor(255, 184, 60));
        lens.setColorAt(1.0, QColor(214, 112, 14));
        p.setBrush(lens);
        p.drawEllipse(c, dot * 1.15, dot * 1.15);
    }
    p.restore();

    p.end();
    return image;
}

} // namespace corvane
