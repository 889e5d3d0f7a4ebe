#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

// Proxy tags carry a country label before their first '-' ("US-New York 01",
// "日本-东京"); the user picks one such cluster, never a single node. These
// functions group tags into clusters, order them for display and turn a label
// into a country code, a country name and a flag.
namespace NodeClusters {

// The trimmed text before the first '-', or the whole trimmed tag; empty for
// a tag that starts with '-'.
QString clusterFromTag(const QString& tag);

// True when the tag names a VIP node, in any letter case.
bool isVipTag(const QString& tag);

// One entry per cluster, in the order the clusters first appear: a map with
// "name" (the cluster), "count" (its tags) and "hasVip".
QVariantList groupTagsByCluster(const QList<QString>& tags);

// VIP clusters first, then North America, Asia, Europe and the rest; a
// stable sort, so ties keep their first-seen order.
QVariantList sortClustersForDisplay(QVariantList clusters);

// 0 North America, 1 Asia, 2 Europe, 3 anything else.
int countryRegionRank(const QString& label);

// Lower-case two-letter code: any two ASCII letters as they are, else the
// code of a Chinese country name; empty when the label is neither.
QString isoCodeForLabel(const QString& label);
// Upper-case code of a Chinese country name (or short name), else empty.
QString isoCodeForChineseLabel(const QString& label);
QString englishForIsoCode(const QString& code);
QString chineseForIsoCode(const QString& code);

// The country name in the language ("zh" or "zh-…" for Chinese, English
// otherwise), or the cluster unchanged when it names no known country.
QString displayName(const QString& cluster, const QString& language);

// "qrc:/flags/<code>.png", or empty when the cluster names no country with
// an image there.
QString flagIconPath(const QString& cluster);

} // namespace NodeClusters
