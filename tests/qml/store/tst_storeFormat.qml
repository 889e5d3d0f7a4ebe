import QtQuick
import QtTest
import appclient

// The shop's shared labels and figures: money rounded once in whole cents,
// point figures, plan titles, units, badges and per-day prices, and the
// rows a plan is sold in.
TestCase {
    name: "StoreFormat"

    function translate(key) {
        return "<" + key + ">"
    }

    function test_money_data() {
        return [
            {tag: "0.1 + 0.2", value: 0.1 + 0.2, text: "0.30"},
            {tag: "1.005 rounds up", value: 1.005, text: "1.01"},
            {tag: "1.015 rounds up", value: 1.015, text: "1.02"},
            {tag: "2.675 rounds up", value: 2.675, text: "2.68"},
            {tag: "29.9 x 3", value: 29.9 * 3, text: "89.70"},
            {tag: "whole", value: 30, text: "30.00"},
            {tag: "below a cent", value: 0.004, text: "0.00"},
            {tag: "negative half", value: -1.005, text: "-1.01"},
            {tag: "missing", value: undefined, text: "0.00"},
            {tag: "empty text", value: "", text: "0.00"},
            {tag: "numeric text", value: "12.5", text: "12.50"},
            {tag: "not a number", value: "abc", text: "0.00"}
        ]
    }
    function test_money(data) {
        compare(StoreFormat.formatMoney(data.value), data.text)
        compare(StoreFormat.priceLabel("\u00a5", data.value), "\u00a5" + data.text)
    }

    function test_storeNumber_data() {
        return [
            {tag: "whole", value: 120, text: "120"},
            {tag: "almost whole", value: 119.9996, text: "120"},
            {tag: "just above whole", value: 15.0004, text: "15"},
            {tag: "half", value: 12.5, text: "12.50"},
            {tag: "tenth", value: 0.1, text: "0.10"},
            {tag: "missing", value: undefined, text: "0"},
            {tag: "negative zero", value: -0.0001, text: "0"}
        ]
    }
    function test_storeNumber(data) {
        compare(StoreFormat.formatStoreNumber(data.value), data.text)
    }

    function test_pointsLabel() {
        compare(StoreFormat.pointsLabel(15, "points"), "15 points")
        compare(StoreFormat.pointsLabel(128.5, "积分"), "128.50 积分")
    }

    function test_currencySymbol_data() {
        return [
            {tag: "empty", symbol: "", shown: "\u00a5"},
            {tag: "dollar placeholder", symbol: "$", shown: "\u00a5"},
            {tag: "missing", symbol: undefined, shown: "\u00a5"},
            {tag: "euro", symbol: "\u20ac", shown: "\u20ac"},
            {tag: "US$", symbol: "US$", shown: "US$"}
        ]
    }
    function test_currencySymbol(data) {
        compare(StoreFormat.displayCurrencySymbol(data.symbol), data.shown)
    }

    function test_labels_data() {
        return [
            {tag: "month en 3", unit: "Month", q: 3, lang: "en", duration: "mo", quantity: "3 mo", title: "<plan_quarter_card>"},
            {tag: "month zh 3", unit: "Month", q: 3, lang: "zh", duration: "月", quantity: "3个月", title: "<plan_quarter_card>"},
            {tag: "month zh 2", unit: "Month", q: 2, lang: "zh", duration: "月", quantity: "2个月", title: "2个月"},
            {tag: "month zh-Hant 24", unit: "month", q: 24, lang: "zh-Hant", duration: "月", quantity: "24個月", title: "<plan_two_year_card>"},
            {tag: "month en 1", unit: "month", q: 1, lang: "en", duration: "mo", quantity: "1 mo", title: "<plan_month_card>"},
            {tag: "month 6", unit: "MONTH", q: 6, lang: "en", duration: "mo", quantity: "6 mo", title: "<plan_half_year_card>"},
            {tag: "month 12", unit: "Month", q: 12, lang: "en", duration: "mo", quantity: "12 mo", title: "<plan_year_card>"},
            {tag: "month 24", unit: "Month", q: 24, lang: "en", duration: "mo", quantity: "24 mo", title: "<plan_two_year_card>"},
            {tag: "chinese month", unit: "月", q: 3, lang: "zh-Hant", duration: "月", quantity: "3個月", title: "<plan_quarter_card>"},
            {tag: "chinese month in English", unit: "月", q: 3, lang: "en", duration: "mo", quantity: "3 mo", title: "<plan_quarter_card>"},
            {tag: "month 2", unit: "Month", q: 2, lang: "en", duration: "mo", quantity: "2 mo", title: "2 mo"},
            {tag: "year 1", unit: "Year", q: 1, lang: "en", duration: "yr", quantity: "1 yr", title: "1 yr"},
            {tag: "year zh", unit: "Year", q: 1, lang: "zh", duration: "年", quantity: "1年", title: "1年"},
            {tag: "week", unit: "Week", q: 3, lang: "en", duration: "wk", quantity: "3 wk", title: "3 wk"},
            {tag: "chinese week", unit: "周", q: 3, lang: "en", duration: "wk", quantity: "3 wk", title: "3 wk"},
            {tag: "day", unit: "Day", q: 12, lang: "zh", duration: "天", quantity: "12天", title: "12天"},
            {tag: "unknown unit", unit: "  Hour ", q: 1, lang: "en", duration: "Hour", quantity: "1 Hour", title: "1 Hour"},
            {tag: "unknown unit zh", unit: "Hour", q: 1, lang: "zh", duration: "Hour", quantity: "1Hour", title: "1Hour"},
            {tag: "no unit", unit: "", q: 1, lang: "en", duration: "", quantity: "1 ", title: "1 "}
        ]
    }
    function test_labels(data) {
        compare(StoreFormat.planDurationLabel(data.unit, data.lang), data.duration)
        compare(StoreFormat.planQuantityLabel(data.q, data.unit, data.lang), data.quantity)
        compare(StoreFormat.planOptionTitle(data.q, data.unit, data.lang, translate), data.title)
    }

    function test_chineseCode() {
        verify(StoreFormat.isChineseLanguageCode("zh"))
        verify(StoreFormat.isChineseLanguageCode("zh-Hant"))
        verify(StoreFormat.isChineseLanguageCode("ZH-tw"))
        verify(!StoreFormat.isChineseLanguageCode("en"))
        verify(StoreFormat.isChineseLanguageCode("", "zh"))
        verify(!StoreFormat.isChineseLanguageCode("", "en"))
    }

    function test_badges() {
        const expected = {1: "", 3: "Hot", 6: "", 12: "Hot", 24: ""}
        for (const q in expected) {
            compare(StoreFormat.badgeLabel(Number(q), false), expected[q], "quantity " + q)
            compare(StoreFormat.badgeLabel(Number(q), true), expected[q] === "" ? "" : "热门")
        }
    }

    function test_subLabel_data() {
        return [
            {tag: "quarter en", q: 3, unit: "Month", price: 45, lang: "en", text: "3 mo \u00b7 \u00a50.50 / day"},
            {tag: "quarter zh", q: 3, unit: "Month", price: 45, lang: "zh", text: "3个月 \u00b7 \u00a50.50 / 天"},
            {tag: "quarter zh-Hant", q: 3, unit: "Month", price: 45, lang: "zh-Hant", text: "3個月 \u00b7 \u00a50.50 / 天"},
            {tag: "year", q: 1, unit: "Year", price: 15, lang: "en", text: "1 yr \u00b7 \u00a50.04 / day"},
            {tag: "hour", q: 1, unit: "Hour", price: 15, lang: "en", text: "1 Hour \u00b7 \u00a5\u2014 / day"},
            {tag: "half a cent rounds up", q: 1, unit: "Month", price: 30.15, lang: "en", text: "1 mo \u00b7 \u00a51.01 / day"},
            {tag: "week", q: 1, unit: "Week", price: 7, lang: "en", text: "1 wk \u00b7 \u00a51.00 / day"},
            {tag: "day", q: 3, unit: "天", price: 0.3, lang: "zh-Hant", text: "3天 \u00b7 \u00a50.10 / 天"},
            // No price known yet: no per-day figure either, never one of 0.
            {tag: "price not known", q: 3, unit: "Month", price: undefined, lang: "en", text: "3 mo"}
        ]
    }
    function test_subLabel(data) {
        compare(StoreFormat.planSubLabel(data.q, data.unit, data.price, "\u00a5", data.lang), data.text)
    }

    function quantities(options) {
        return options.map(option => option.quantity)
    }

    function test_rowSets_data() {
        return [
            {tag: "no discounts", discount: undefined, rows: [1]},
            {tag: "3 and 12", discount: [{quantity: 12}, {quantity: 3}], rows: [1, 3, 12]},
            {tag: "2 and 36 add nothing", discount: [{quantity: 2}, {quantity: 36}], rows: [1]},
            {tag: "all five", discount: [{quantity: 24}, {quantity: 6}, {quantity: 3}, {quantity: 12}, {quantity: 1}],
             rows: [1, 3, 6, 12, 24]},
            {tag: "missing and zero quantities count as 1", discount: [{}, {quantity: 0}, null], rows: [1]},
            {tag: "repeated", discount: [{quantity: 3}, {quantity: 3}], rows: [1, 3]}
        ]
    }
    function test_rowSets(data) {
        const plan = {id: 7, unit_price: 15, unit_time: "Month", discount: data.discount}
        compare(quantities(StoreFormat.planOptions(plan, "en", translate)), data.rows)
    }

    function test_optionsCarryNoPrice() {
        // Discount factors are the panel's business: no figure of the
        // catalogue's (unit price times quantity leaves them out) is an
        // option's price; the panel's preview is.
        const plan = {unit_price: 29.9, unit_time: "Month", discount: [{quantity: 3, discount: 95}]}
        const options = StoreFormat.planOptions(plan, "en", translate)
        compare(options, [{quantity: 1, label: "<plan_month_card>"}, {quantity: 3, label: "<plan_quarter_card>"}])
        compare(StoreFormat.planOptions({}, "en", translate), [{quantity: 1, label: "1 "}])
    }
}
