/*
 * Walks the item tree below a root once, collecting the drawn rectangles of texts and control
 * surfaces, then compares these pieces pair by pair. On the way down, each item narrows the
 * visible area, multiplies the opacity and may open a new layer, so a piece is stored with its
 * clipped scene rectangle and everything the comparison needs. The pieces keep plain pointers to
 * the items, so the walk and the comparison belong in one call, with the scene unchanged between
 * them.
 */
#include "overlapCheck.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <vector>

namespace {

// QML types whose instances float over the page, and items of that name.
constexpr const char* FloatingTypes[] = {"FlashMessage", "PullToRefresh", "NodePicker", "PaymentOverlay"};
constexpr const char* FloatingNames[] = {"overlayLayer", "paymentOverlayLayer", "menuOverlay", "versionBlocker"};
// Covers of a pixel or less are rounding.
constexpr qreal Tolerance = 1.0;

struct Piece
{
    QQuickItem* item = nullptr;
    // The item a control surface belongs to: never compared with what it holds.
    QQuickItem* owner = nullptr;
    // The nearest floating item at or above this one; null stands for the page itself.
    const QQuickItem* layer = nullptr;
    QRectF rect;
};

// Types written in QML get class names such as "FlashMessage_QMLTYPE_12", with a number that
// varies, so only the part up to "_QML" is compared. Going through the superclasses also finds
// types built on the named one.
bool isQmlType(const QObject* object, const char* type)
{
    const QByteArray prefix = QByteArray(type) + "_QML";
    for (const QMetaObject* meta = object->metaObject(); meta; meta = meta->superClass()) {
        if (QByteArray(meta->className()).startsWith(prefix))
            return true;
    }
    return false;
}

bool floats(const QQuickItem* item)
{
    if (item->inherits("QQuickPopupItem") || item->inherits("QQuickOverlay"))
        return true;
    for (const char* name : FloatingNames) {
        if (item->objectName() == QLatin1String(name))
            return true;
    }
    for (const char* type : FloatingTypes) {
        if (isQmlType(item, type))
            return true;
    }
    return false;
}

// An item counts as containing itself. A control's background and a mouse area directly inside it
// share one owner, so this keeps them from being reported against each other.
bool contains(const QQuickItem* ancestor, const QQuickItem* item)
{
    for (const QQuickItem* step = item; step; step = step->parentItem()) {
        if (step == ancestor)
            return true;
    }
    return false;
}

// An empty input field still draws its placeholder, so that stands in for the text.
QString textOf(const QQuickItem* item)
{
    QString text = item->property("text").toString().trimmed();
    if (text.isEmpty())
        text = item->property("placeholderText").toString().trimmed();
    return text;
}

bool isText(const QQuickItem* item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

QString describe(const QQuickItem* item)
{
    QString name = item->objectName();
    // Cuts the generated ending: "Button_QMLTYPE_7" becomes "Button", while "QQuickText" stays
    // whole.
    if (name.isEmpty())
        name = QString::fromLatin1(item->metaObject()->className()).section(QLatin1String("_QML"), 0, 0);
    const QString text = textOf(item);
    if (isText(item) && !text.isEmpty())
        name += QStringLiteral(" \"%1\"").arg(text.left(32));
    return name;
}

QString describe(const QRectF& rect)
{
    return QStringLiteral("(%1,%2 %3x%4)")
        .arg(rect.x(), 0, 'f', 0)
        .arg(rect.y(), 0, 'f', 0)
        .arg(rect.width(), 0, 'f', 0)
        .arg(rect.height(), 0, 'f', 0);
}

class Walk
{
public:
    explicit Walk(QQuickItem* root) : m_window(root->window()) {}

    void visit(QQuickItem* item, const QQuickItem* layer, QRectF visibleArea, qreal opacity)
    {
        // Opacity multiplies down the tree: 0.1 inside 0.05 gives 0.005, which is under the limit,
        // so that whole branch is left out.
        opacity *= item->opacity();
        if (!item->isVisible() || opacity < 0.01)
            return;
        if (floats(item))
            layer = item;
        // Narrowed before the item's own pieces are added, so a clipping text is measured by what
        // remains of it. Without clip, children may reach outside their parent and still count.
        if (item->clip())
            visibleArea &= item->mapRectToScene(item->boundingRect());
        if (visibleArea.isEmpty())
            return;

        if (isText(item) && !textOf(item).isEmpty())
            add(item, item, layer, item->mapRectToScene(item->boundingRect()) & visibleArea);
        if (auto* background = item->property("background").value<QQuickItem*>();
            background && background->isVisible()) {
            add(background, item, layer, background->mapRectToScene(background->boundingRect()) & visibleArea);
        }
        // A mouse area that accepts no buttons takes no clicks and is no control surface.
        if (item->inherits("QQuickMouseArea") && item->isEnabled() && item->acceptedMouseButtons() != Qt::NoButton
            && item->parentItem()) {
            add(item, item->parentItem(), layer, item->mapRectToScene(item->boundingRect()) & visibleArea);
        }

        for (QQuickItem* child : item->childItems())
            visit(child, layer, visibleArea, opacity);
    }

    QStringList overlaps() const
    {
        QStringList lines;
        for (std::size_t i = 0; i < m_pieces.size(); ++i) {
            for (std::size_t j = i + 1; j < m_pieces.size(); ++j) {
                const Piece& a = m_pieces[i];
                const Piece& b = m_pieces[j];
                if (a.layer != b.layer || contains(a.owner, b.item) || contains(b.owner, a.item))
                    continue;
                const QRectF shared = a.rect & b.rect;
                // Both sides must exceed the tolerance: a shared strip 1 wide and 20 high passes,
                // one 2 wide and 20 high is reported.
                if (shared.width() <= Tolerance || shared.height() <= Tolerance)
                    continue;
                // One arg() call with all four strings fills the markers in a single pass, so a
                // "%2" inside a shown text is not taken for a marker.
                lines.append(QStringLiteral("%1 %2 overlaps %3 %4")
                                 .arg(describe(a.item), describe(a.rect), describe(b.item), describe(b.rect)));
            }
        }
        return lines;
    }

    QRectF windowArea() const
    {
        // Without a window the area is empty, so visit() returns at the root and nothing is
        // reported.
        return m_window ? QRectF(QPointF(0, 0), m_window->size()) : QRectF();
    }

private:
    void add(QQuickItem* item, QQuickItem* owner, const QQuickItem* layer, const QRectF& rect)
    {
        if (rect.width() > Tolerance && rect.height() > Tolerance)
            m_pieces.push_back({item, owner, layer, rect});
    }

    QQuickWindow* m_window = nullptr;
    std::vector<Piece> m_pieces;
};

} // namespace

QStringList overlappingItems(QQuickItem* root)
{
    if (!root)
        return {};
    Walk walk(root);
    walk.visit(root, nullptr, walk.windowArea(), 1.0);
    return walk.overlaps();
}
