// Showing the song's CD+G picture, frame by frame, in the video ports.
//
// Per tick of the graphics timer the song layer makes one video frame of
// its 1200 x 864 picture and hands it to the video item of every port; each
// view then paints the frame scaled into its window with the bars beside
// it. Three ports as the program has them (two 1920 x 1080 video windows and
// a 480 x 270 preview), offscreen. Goal: the whole display work of a tick in
// well under 1/30 s, the conversion to a frame made once per tick.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>
#include <vector>

#include "display/CGraphics.h"
#include "display/CPixels.h"
#include "display/QVideoFrame_fromImage.h"
#include "display/ui/CGraphicsScene.h"
#include "display/ui/CGraphicsView.h"
#include "foundation/Log.h"
#include "platform/appkit/QtWindow.h"

namespace {

class BenchWindow : public QtWindow {
public:
    BenchWindow(int width, int height) : QtWindow(kPrefWind_Graphics) {
        auto* central = new QWidget(this);
        auto* grid = new QGridLayout(central);
        grid->setContentsMargins(0, 0, 0, 0);
        setCentralWidget(central);
        AddGraphicsView(central);
        SetTitle(SuperString("Video"));
        i_portP.reset(NewGraphicsPort(this));
        resize(width, height);
        show();
        QCoreApplication::processEvents();
    }
    ~BenchWindow() override { i_portP.reset(); }
    QGraphicsView* GetGraphicsView() override { return FindGraphicsView(this); }
    CGraphicsPort* GetGraphicsPort() override { return i_portP.get(); }

    // One paint of the view, as the window system asks for it.
    void Paint(QImage& into) {
        QPainter painter(&into);
        GetGraphicsView()->render(&painter);
    }

private:
    std::unique_ptr<CGraphicsPort> i_portP;
};

// A picture with every colour of the table in it, so no conversion is flat.
void Colourful(CPixels& pix) {
    for (int y = 0; y < pix.height(); ++y)
        for (int x = 0; x < pix.width(); ++x) pix.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
}

void BM_FrameFromPicture(benchmark::State& state) {
    CPixels pix(Rect{0, 0, 864, 1200}, k32BitPixelFormat);
    Colourful(pix);
    for (auto _ : state) benchmark::DoNotOptimize(QVideoFrame_fromImage(pix));
}
BENCHMARK(BM_FrameFromPicture)->Unit(benchmark::kMillisecond);

void BM_PresentToThreePortsAndPaint(benchmark::State& state) {
    const bool paint = state.range(0) != 0;
    BenchWindow first(1920, 1080), second(1920, 1080), preview(480, 270);
    std::vector<BenchWindow*> windows = {&first, &second, &preview};
    CGraphics g(nullptr);
    for (BenchWindow* w : windows) g.AddPort(w->GetGraphicsPort());
    Colourful(*g.GetHQXPix());
    std::vector<QImage> canvases;
    for (BenchWindow* w : windows) canvases.emplace_back(w->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        g.GetOverlay().present();
        if (paint)
            for (size_t i = 0; i < windows.size(); ++i) windows[i]->Paint(canvases[i]);
    }
    for (BenchWindow* w : windows) g.RemovePort(w->GetGraphicsPort());
}
BENCHMARK(BM_PresentToThreePortsAndPaint)->Arg(0)->Arg(1)->ArgName("paint")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Adding and removing layers logs; the measure needs no log.
    CFSetLogging(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
