#include "layoutFaults.h"

#include <QColor>
#include <QJSValue>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace {

// QML types whose instances float over the page, and items of that name.
constexpr const char* FloatingTypes[] = {"FlashMessage", "PullToRefresh", "NodePicker", "PaymentOverlay"};
constexpr const char* FloatingNames[] = {"overlayLayer", "paymentOverlayLayer", "menuOverlay", "versionBlocker"};
// A focus indicator is drawn around its control, over whatever lies there.
constexpr char FocusRingName[] = "focusRing";
// Covers and cuts of a pixel or less are rounding.
constexpr qreal Tolerance = 1.0;
// A rectangle this opaque or more hides the text it is drawn over.
constexpr qreal CoveringAlpha = 0.5;
constexpr qreal Unbounded = 1e7;

enum class Kind { Text, Control, MouseArea, Image, Cover };

struct Piece
{
    QQuickItem* item = nullptr;
    // The item a control surface belongs to: never compared with what it holds.
    QQuickItem* owner = nullptr;
    const QQuickItem* layer = nullptr;
    QRectF rect;
    Kind kind = Kind::Text;
    // Later pieces are drawn over earlier ones.
    int order = 0;
};

// What cuts an item off at its edges (a clipping item, the window), or the
// card it sits on.
struct Edge
{
    QRectF rect;
    const QQuickItem* by = nullptr;
};

// What an item's place in the scene brings to it and what it holds.
struct Frame
{
    const QQuickItem* layer = nullptr;
    QRectF visibleArea;
    qreal opacity = 1.0;
    std::vector<Edge> edges;
    std::optional<Edge> card;
    // The fill under the items, where it is known.
    QColor cardColor;
};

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

bool contains(const QQuickItem* ancestor, const QQuickItem* item)
{
    for (const QQuickItem* step = item; step; step = step->parentItem()) {
        if (step == ancestor)
            return true;
    }
    return false;
}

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

// A field the user types in scrolls its text within itself.
bool isEditable(const QQuickItem* item)
{
    return (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
           && !item->property("readOnly").toBool();
}

// Lines dropped at the line limit with nothing to tell.
bool truncatedWithoutEllipsis(const QQuickItem* item)
{
    return item->inherits("QQuickText") && item->property("truncated").toBool()
           && item->property("elide").toInt() == Qt::ElideNone;
}

// Where an image's pixels land: the fitted or padded picture within its
// box (beyond it when cropped without a clip), else the box.
std::optional<QRectF> drawnImage(const QQuickItem* item)
{
    // Image.Ready
    if (item->property("status").toInt() != 1)
        return std::nullopt;
    const QRectF box = item->boundingRect();
    const QSizeF painted(item->property("paintedWidth").toReal(), item->property("paintedHeight").toReal());
    if (painted.isEmpty())
        return std::nullopt;
    // Image.PreserveAspectFit, PreserveAspectCrop, Pad
    const int fillMode = item->property("fillMode").toInt();
    if (fillMode != 1 && fillMode != 2 && fillMode != 6)
        return box;
    const int horizontal = item->property("horizontalAlignment").toInt();
    const int vertical = item->property("verticalAlignment").toInt();
    const qreal x = horizontal & Qt::AlignLeft    ? 0
                    : horizontal & Qt::AlignRight ? box.width() - painted.width()
                                                  : (box.width() - painted.width()) / 2;
    const qreal y = vertical & Qt::AlignTop      ? 0
                    : vertical & Qt::AlignBottom ? box.height() - painted.height()
                                                 : (box.height() - painted.height()) / 2;
    return QRectF(QPointF(x, y), painted);
}

bool hasGradient(const QQuickItem* rectangle)
{
    const QJSValue gradient = rectangle->property("gradient").value<QJSValue>();
    return !gradient.isUndefined() && !gradient.isNull();
}

// Qt draws a rectangle's border only once it is set, and its width and
// colour read as 1 and black until then: a border of those is taken for
// none.
bool hasBorder(const QQuickItem* rectangle)
{
    const QObject* border = rectangle->property("border").value<QObject*>();
    if (!border)
        return false;
    const qreal width = border->property("width").toReal();
    const QColor color = border->property("color").value<QColor>();
    return width > 0 && color.alpha() > 0 && (width != 1 || color.rgba() != qRgb(0, 0, 0));
}

// A card the items inside it sit on: a rectangle that can be told from
// what lies under it (its fill differs, or it has a border or a gradient),
// or an image.
bool isCard(const QQuickItem* item, const QColor& under)
{
    if (item->inherits("QQuickImage"))
        return true;
    if (!item->inherits("QQuickRectangle"))
        return false;
    const QColor fill = item->property("color").value<QColor>();
    return hasBorder(item) || hasGradient(item) || (fill.alpha() > 0 && (!under.isValid() || fill.rgba() != under.rgba()));
}

// How much a rectangle hides of what lies under it.
qreal coverage(const QQuickItem* rectangle, qreal opacity)
{
    return opacity * (hasGradient(rectangle) ? 1.0 : rectangle->property("color").value<QColor>().alphaF());
}

QString describe(const QQuickItem* item)
{
    QString name = item->objectName();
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

bool inside(const QRectF& inner, const QRectF& outer)
{
    return inner.left() >= outer.left() - Tolerance && inner.top() >= outer.top() - Tolerance
           && inner.right() <= outer.right() + Tolerance && inner.bottom() <= outer.bottom() + Tolerance;
}

bool meets(const QRectF& a, const QRectF& b)
{
    const QRectF shared = a & b;
    return shared.width() > Tolerance && shared.height() > Tolerance;
}

// A list or flickable whose content moves under its edges, by axis.
Qt::Orientations scrolls(const QQuickItem* item)
{
    Qt::Orientations axes;
    if (!item->inherits("QQuickFlickable"))
        return axes;
    if (item->property("contentWidth").toReal() > item->width() + Tolerance)
        axes |= Qt::Horizontal;
    if (item->property("contentHeight").toReal() > item->height() + Tolerance)
        axes |= Qt::Vertical;
    return axes;
}

void unbound(QRectF& rect, Qt::Orientations axes)
{
    if (axes & Qt::Horizontal) {
        rect.setLeft(-Unbounded);
        rect.setRight(Unbounded);
    }
    if (axes & Qt::Vertical) {
        rect.setTop(-Unbounded);
        rect.setBottom(Unbounded);
    }
}

class Walk
{
public:
    explicit Walk(QQuickItem* root) : m_window(root->window()) {}

    void visit(QQuickItem* item, Frame frame)
    {
        frame.opacity *= item->opacity();
        if (!item->isVisible() || frame.opacity < 0.01 || item->objectName() == QLatin1String(FocusRingName))
            return;
        if (floats(item)) {
            frame.layer = item;
            frame.card.reset();
            frame.cardColor = QColor();
        }
        if (item->clip()) {
            const QRectF clipped = item->mapRectToScene(item->clipRect());
            frame.visibleArea &= clipped;
            frame.edges.push_back({clipped, item});
        }
        if (frame.visibleArea.isEmpty())
            return;
        // Drawn under the control, before the control's own turn.
        if (auto* background = item->property("background").value<QQuickItem*>())
            m_backgrounds.insert(background);

        QList<QQuickItem*> children = item->childItems();
        std::stable_sort(children.begin(), children.end(),
                         [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
        const auto above = std::find_if(children.begin(), children.end(),
                                        [](const QQuickItem* child) { return child->z() >= 0; });
        const Frame inner = innerFrame(item, frame);
        for (auto child = children.begin(); child != above; ++child)
            visit(*child, inner);
        addPieces(item, frame);
        for (auto child = above; child != children.end(); ++child)
            visit(*child, inner);
    }

    QStringList findings() const
    {
        QStringList lines = m_findings;
        for (std::size_t i = 0; i < m_pieces.size(); ++i) {
            for (std::size_t j = i + 1; j < m_pieces.size(); ++j) {
                const Piece& a = m_pieces[i];
                const Piece& b = m_pieces[j];
                if (a.layer != b.layer || contains(a.owner, b.item) || contains(b.owner, a.item)
                    || !meets(a.rect, b.rect)) {
                    continue;
                }
                const QString line = relation(a, b);
                if (!line.isEmpty())
                    lines.append(line);
            }
        }
        return lines;
    }

    Frame rootFrame() const
    {
        Frame frame;
        if (m_window) {
            frame.visibleArea = QRectF(QPointF(0, 0), m_window->size());
            frame.cardColor = m_window->color();
            frame.edges.push_back({frame.visibleArea, nullptr});
        }
        return frame;
    }

private:
    // What the item's children meet: the card it is, and no edge across
    // which its content scrolls.
    Frame innerFrame(const QQuickItem* item, Frame frame) const
    {
        const auto* background = item->property("background").value<QQuickItem*>();
        const QQuickItem* surfaces[] = {item, background && background->isVisible() ? background : nullptr};
        for (const QQuickItem* surface : surfaces) {
            if (!surface || !isCard(surface, frame.cardColor))
                continue;
            frame.card = Edge{surface->mapRectToScene(surface->boundingRect()), surface};
            const QColor fill = surface->property("color").value<QColor>();
            if (fill.isValid() && fill.alpha() == 255)
                frame.cardColor = fill;
        }
        if (const Qt::Orientations axes = scrolls(item)) {
            for (Edge& edge : frame.edges)
                unbound(edge.rect, axes);
            if (frame.card)
                unbound(frame.card->rect, axes);
        }
        return frame;
    }

    void addPieces(QQuickItem* item, const Frame& frame)
    {
        const int order = m_order++;
        if (isText(item) && !textOf(item).isEmpty()) {
            const QRectF drawn = item->mapRectToScene(item->boundingRect());
            add({item, item, frame.layer, drawn & frame.visibleArea, Kind::Text, order});
            if (!isEditable(item))
                checkFit(item, drawn, frame);
            if (truncatedWithoutEllipsis(item) && meets(drawn, frame.visibleArea)) {
                m_findings.append(QStringLiteral("%1 %2 is cut at its line limit without an ellipsis")
                                      .arg(describe(item), describe(drawn)));
            }
        } else if (item->inherits("QQuickImage")) {
            if (const std::optional<QRectF> painted = drawnImage(item)) {
                QRectF drawn = item->mapRectToScene(*painted);
                add({item, item, frame.layer, drawn & frame.visibleArea, Kind::Image, order});
                checkFit(item, drawn, frame);
            }
        } else if (item->inherits("QQuickRectangle") && !m_backgrounds.count(item)
                   && coverage(item, frame.opacity) >= CoveringAlpha) {
            add({item, item, frame.layer, item->mapRectToScene(item->boundingRect()) & frame.visibleArea,
                 Kind::Cover, order});
        }
        if (auto* background = item->property("background").value<QQuickItem*>();
            background && background->isVisible()) {
            add({background, item, frame.layer,
                 background->mapRectToScene(background->boundingRect()) & frame.visibleArea, Kind::Control, order});
        }
        if (item->inherits("QQuickMouseArea") && item->isEnabled() && item->acceptedMouseButtons() != Qt::NoButton
            && item->parentItem()) {
            add({item, item->parentItem(), frame.layer, item->mapRectToScene(item->boundingRect()) & frame.visibleArea,
                 Kind::MouseArea, order});
        }
    }

    // A text or an image shows whole: nothing cuts it off, and it stays on
    // its card. One wholly cut off does not show at all.
    void checkFit(const QQuickItem* item, const QRectF& drawn, const Frame& frame)
    {
        for (const Edge& edge : frame.edges) {
            if (!meets(drawn, edge.rect))
                return;
        }
        for (auto edge = frame.edges.rbegin(); edge != frame.edges.rend(); ++edge) {
            if (inside(drawn, edge->rect))
                continue;
            const QString by = !edge->by       ? QStringLiteral("the window's edge")
                               : edge->by == item ? QStringLiteral("its own box")
                                                  : describe(edge->by) + QLatin1Char(' ') + describe(edge->rect);
            m_findings.append(QStringLiteral("%1 %2 is cut off by %3").arg(describe(item), describe(drawn), by));
            return;
        }
        if (frame.card && meets(drawn, frame.card->rect) && !inside(drawn, frame.card->rect)) {
            m_findings.append(QStringLiteral("%1 %2 runs past its card %3 %4")
                                  .arg(describe(item), describe(drawn), describe(frame.card->by),
                                       describe(frame.card->rect)));
        }
    }

    static QString relation(const Piece& a, const Piece& b)
    {
        const auto is = [&](Kind kind) { return a.kind == kind || b.kind == kind; };
        const auto both = [&](Kind one, Kind other) {
            return (a.kind == one && b.kind == other) || (a.kind == other && b.kind == one);
        };
        const QString pair = QStringLiteral("%1 %2 overlaps %3 %4")
                                 .arg(describe(a.item), describe(a.rect), describe(b.item), describe(b.rect));
        if (!is(Kind::Image) && !is(Kind::Cover))
            return pair;
        if (both(Kind::Text, Kind::Image))
            return pair;
        if (both(Kind::Text, Kind::Cover)) {
            const Piece& text = a.kind == Kind::Text ? a : b;
            const Piece& cover = a.kind == Kind::Cover ? a : b;
            if (cover.order > text.order) {
                return QStringLiteral("%1 %2 is drawn over %3 %4")
                    .arg(describe(cover.item), describe(cover.rect), describe(text.item), describe(text.rect));
            }
        }
        return {};
    }

    void add(const Piece& piece)
    {
        if (piece.rect.width() > Tolerance && piece.rect.height() > Tolerance)
            m_pieces.push_back(piece);
    }

    QQuickWindow* m_window = nullptr;
    std::vector<Piece> m_pieces;
    std::set<const QQuickItem*> m_backgrounds;
    QStringList m_findings;
    int m_order = 0;
};

} // namespace

QStringList layoutFaults(QQuickItem* root)
{
    if (!root)
        return {};
    Walk walk(root);
    walk.visit(root, walk.rootFrame());
    return walk.findings();
}
