// bench_artwork: what the panel picture costs the start-up, per device pixel
// ratio, offscreen: drawing it there and then (as the program does for a
// ratio it has no picture for), against taking the one rendered at build time
// from its file in share/corvane (decompressing it). Median of kRuns each, after one
// unmeasured run.
//
//   artwork_draw_ms_<r>x    DrawPanelArtwork at ratio r
//   artwork_load_ms_<r>x    PanelPicture, the shipped picture as the window takes it
//   artwork_shipped_mb      the shipped pictures' pixels together, MiB
//   artwork_stored_mb       their files in share/corvane, compressed, MiB

#include "panel/artwork_resources.h"
#include "panel/panel_artwork.h"
#include "smoke.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace corvane;

namespace {

const int kRuns = bench::Rounds(5, 1);

double MedianMs(const std::function<void()>& work)
{
    work();
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PanelLayout layout;
    QString error;
    if (!ReadPanelLayout(QStringLiteral(MAIN_FORM_UI_PATH), layout, error)) {
        std::fprintf(stderr, "bench_artwork: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("# bench_artwork: median of %d, offscreen\n", kRuns);
    double shippedBytes = 0;
    double storedBytes = 0;
    for (const int percent : kShippedRatioPercents) {
        const qreal ratio = percent / 100.0;
        const QSize size = PanelPictureSize(layout, ratio);
        shippedBytes += 4.0 * size.width() * size.height();
        storedBytes += static_cast<double>(QFileInfo(ArtworkFile(PanelPictureName(percent))).size());
        const double draw = MedianMs([&] { (void)DrawPanelArtwork(layout, ratio).constBits(); });
        const double load = MedianMs([&] { (void)PanelPicture(layout, ratio).constBits(); });
        const QString name = QString::number(ratio).replace(QLatin1Char('.'), QLatin1Char('_'));
        std::printf("artwork_draw_ms_%sx %.1f\n", qPrintable(name), draw);
        std::printf("artwork_load_ms_%sx %.2f\n", qPrintable(name), load);
    }
    std::printf("artwork_shipped_mb %.1f\n", shippedBytes / (1024.0 * 1024.0));
    std::printf("artwork_stored_mb %.2f\n", storedBytes / (1024.0 * 1024.0));
    return 0;
}
