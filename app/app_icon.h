#pragma once

// The program's icon, every window's, set once for the whole application.
//
// Decoding it and handing it to the window system cost more than a
// millisecond, and a window shows perfectly well for its first frame
// without it; so the window asks for it after its first paint
// (SetAfterFirstPaint). Anything shown before the window (the start-up
// box) asks for it at once (SetNow).

#include <QObject>

class QWidget;

namespace corvane {

class AppIcon : public QObject {
    Q_OBJECT
public:
    // Sets the icon now, unless it is set already.
    void SetNow();
    // Sets the icon once `window` has painted for the first time (queued
    // behind that paint, so that its frame goes out first).
    void SetAfterFirstPaint(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool set_ = false;
};

} // namespace corvane
