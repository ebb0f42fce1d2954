/*
 * Installs, once, a proxy style that shortens the pause before a hint and an application-wide
 * filter that shows each widget's hint for longer.
 */
#include "maint/HintTimings.h"

#include <QApplication>
#include <QHelpEvent>
#include <QProxyStyle>
#include <QToolTip>
#include <QWidget>

namespace kv {

namespace {
constexpr int kHintPause = 30;
constexpr int kHintHide = 15000;

class HintStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return kHintPause;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// Shows every widget's hint for the full display time.
class HintDisplay : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Other events, and widgets without a hint, go on to normal handling; returning true keeps
        // Qt from showing the same hint with its own timing.
        if (event->type() != QEvent::ToolTip || !widget || widget->toolTip().isEmpty()) return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), widget->toolTip(), widget, {}, kHintHide);
        return true;
    }
};
}  // namespace

void ApplyHintTimings() {
    static bool applied = false;
    // Does nothing before a QApplication exists, so a later call can still apply the timings.
    if (applied || !qApp) return;
    applied = true;
    QApplication::setStyle(new HintStyle);
    qApp->installEventFilter(new HintDisplay(qApp));
}

}  // namespace kv
