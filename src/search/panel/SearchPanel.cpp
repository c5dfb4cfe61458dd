#include "search/panel/SearchPanel.h"

#include "search/panel/SearchOverlayRoot.h"
#include "widgets/PlatformTexts.h"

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
}

}  // namespace kestrova
