#include "search/panel/SearchPanel.h"

#include "search/panel/SearchOverlayRoot.h"
#include "platform/Compositing.h"
#include "widgets/PlatformTexts.h"

#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

namespace kestrova {

QSize SearchPanel::windowSize() {
    return {SearchOverlayRoot::kCardWidth + 2 * SearchOverlayRoot::kMargin, SearchOverlayRoot::kCardHeight + 2 * SearchOverlayRoot::kMargin};
}

SearchPanel::SearchPanel(AppState& app, const QString& query, std::function<void()> close, const QPalette& palette,
                         const QColor& accent, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("SearchPanel"));
    setWindowTitle(PlatformTexts::adapt(tr("Spotlight Search")));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setPalette(palette);
    setFixedSize(windowSize());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    root_ = new SearchOverlayRoot(app, std::move(close), query, accent, this);
    layout->addWidget(root_);
    setComposited(Compositing::isActive());
}

QRegion SearchPanel::cardRegion() {
    const QRect card = QRect(QPoint(0, 0), windowSize())
                           .adjusted(SearchOverlayRoot::kMargin, SearchOverlayRoot::kMargin, -SearchOverlayRoot::kMargin,
                                     -SearchOverlayRoot::kMargin);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(card), kCornerRadius, kCornerRadius);
    return QRegion(plate.toFillPolygon().toPolygon());
}

void SearchPanel::setComposited(bool composited) {
    // Where nothing blends the window with the desktop, its transparent margin and the card's
    // rounded-off corners would show as an opaque frame: the window is cut to the card, and the
    // shadow drawn into the margin is simply not seen.
    if (composited) clearMask();
    else setMask(cardRegion());
}

}  // namespace kestrova
