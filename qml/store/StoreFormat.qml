pragma Singleton
import QtQuick

// Labels and number formats of the shop, shared by the store page, the plan
// checkout drawer and the rewards page. Pure functions: the caller passes the
// language code and, where a text comes from the dictionaries, its translate
// function (Translations.t).
//
// Money reaches the window in currency units as doubles (the panel's cents
// divided by 100). Every figure shown is rounded once, in whole cents, halves
// away from zero, so 1.005 reads 1.01 and 0.1 + 0.2 reads 0.30.
QtObject {
    readonly property var unitWords: [
        // A count of months reads "3个月": "3月" would be March.
        { "words": ["month", "月"], "chinese": "月", "other": "mo", "days": 30,
          "counted": "个月", "countedTraditional": "個月" },
        { "words": ["year", "年"], "chinese": "年", "other": "yr", "days": 365 },
        { "words": ["week", "周"], "chinese": "周", "other": "wk", "days": 7 },
        { "words": ["day", "日", "天"], "chinese": "天", "other": "day", "days": 1 }
    ]

    // The durations a plan is sold for, and the title keys of monthly plans.
    readonly property var offeredQuantities: [1, 3, 6, 12, 24]
    readonly property var monthCardKeys: ({
        "1": "plan_month_card",
        "3": "plan_quarter_card",
        "6": "plan_half_year_card",
        "12": "plan_year_card",
        "24": "plan_two_year_card"
    })

    function textOf(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    function numberOf(value) {
        var number = Number(value === undefined || value === null || value === "" ? 0 : value)
        return isFinite(number) ? number : 0
    }

    // True for "zh" and every "zh-…" code; an empty code means fallbackLanguage
    // (the caller's current language).
    function isChineseLanguageCode(language, fallbackLanguage) {
        var code = textOf(language)
        if (code === "")
            code = textOf(fallbackLanguage)
        return code.toLowerCase().indexOf("zh") === 0
    }

    function isTraditionalChineseCode(language) {
        return /^zh[-_](hant|tw|hk|mo)\b/i.test(textOf(language))
    }

    function unitOf(rawUnitTime) {
        var unit = textOf(rawUnitTime).trim().toLowerCase()
        if (unit === "")
            return null
        for (var i = 0; i < unitWords.length; ++i) {
            for (var j = 0; j < unitWords[i].words.length; ++j) {
                if (unit.indexOf(unitWords[i].words[j]) !== -1)
                    return unitWords[i]
            }
        }
        return null
    }

    // The unit word of a plan period: "mo" / "月" and so on; a unit without a
    // known word comes back trimmed and unchanged.
    function planDurationLabel(rawUnitTime, language) {
        var trimmed = textOf(rawUnitTime).trim()
        var unit = unitOf(trimmed)
        if (!unit)
            return trimmed
        return isChineseLanguageCode(language) ? unit.chinese : unit.other
    }

    // "3 mo" in English; "3个月" ("3個月"), "1年" in Chinese.
    function planQuantityLabel(quantity, rawUnitTime, language) {
        var label = planDurationLabel(rawUnitTime, language)
        var count = textOf(quantity)
        if (!isChineseLanguageCode(language))
            return count + " " + label
        var unit = unitOf(rawUnitTime)
        if (unit && unit.counted)
            return count + (isTraditionalChineseCode(language) ? unit.countedTraditional : unit.counted)
        return count + label
    }

    // Monthly plans of the five durations have names of their own ("Quarterly
    // Pass"); every other plan option is titled by its quantity label.
    function planOptionTitle(quantity, rawUnitTime, language, translate) {
        var unit = textOf(rawUnitTime).toLowerCase()
        var key = monthCardKeys[textOf(quantity)]
        if (key && (unit.indexOf("month") !== -1 || unit.indexOf("月") !== -1))
            return translate(key)
        return planQuantityLabel(quantity, rawUnitTime, language)
    }

    // Days in quantity periods of the unit; 0 for a unit of no known length.
    function planDays(quantity, rawUnitTime) {
        var unit = unitOf(rawUnitTime)
        return unit ? numberOf(quantity) * unit.days : 0
    }

    // A currency amount in whole cents, halves away from zero. The product is
    // taken to 12 significant digits first, so a binary 1.00499999… counts as
    // the 1.005 it stands for.
    function toCents(value) {
        var scaled = Number((numberOf(value) * 100).toPrecision(12))
        var cents = Math.round(Math.abs(scaled))
        return scaled < 0 && cents !== 0 ? -cents : cents
    }

    function centsText(cents) {
        var whole = Math.floor(Math.abs(cents) / 100)
        var rest = Math.abs(cents) % 100
        return (cents < 0 ? "-" : "") + whole + "." + (rest < 10 ? "0" : "") + rest
    }

    // An amount with exactly two decimals: 30 gives "30.00".
    function formatMoney(value) {
        return centsText(toCents(value))
    }

    // The symbol followed by the amount with two decimals.
    function priceLabel(symbol, value) {
        return textOf(symbol) + formatMoney(value)
    }

    // The panel's symbol, or "¥" where the site names none or the store still
    // holds its "$" placeholder.
    function displayCurrencySymbol(symbol) {
        var text = textOf(symbol)
        return text === "" || text === "$" ? "\u00a5" : text
    }

    // Points and other plain amounts: a whole number (within 0.001) without
    // decimals, anything else with two: 120, 119.9996 → 120, 12.5 → 12.50.
    function formatStoreNumber(value) {
        var number = numberOf(value)
        var nearest = Math.round(number)
        if (Math.abs(number - nearest) < 0.001)
            return String(nearest === 0 ? 0 : nearest)
        return formatMoney(number)
    }

    // "15 points": the number and the unit text after a space.
    function pointsLabel(value, unitText) {
        return formatStoreNumber(value) + " " + textOf(unitText)
    }

    // The badge of the two durations most bought.
    function badgeLabel(quantity, chinese) {
        var count = numberOf(quantity)
        if (count !== 3 && count !== 12)
            return ""
        return chinese ? "热门" : "Hot"
    }

    // The price of one day, two decimals, or "—" for a unit of no known length.
    // Taken from whole cents, so it rounds the way the row's price does.
    function perDayPrice(price, quantity, rawUnitTime) {
        var days = planDays(quantity, rawUnitTime)
        if (days <= 0)
            return "\u2014"
        var perDay = Number((toCents(price) / days).toPrecision(12))
        return centsText(Math.round(perDay))
    }

    // "3 mo · ¥0.50 / day" or "3个月 · ¥0.50 / 天"; "3 mo" alone while the
    // price is not known (undefined).
    function planSubLabel(quantity, rawUnitTime, price, symbol, language) {
        var chinese = isChineseLanguageCode(language)
        var label = planQuantityLabel(quantity, rawUnitTime, language)
        if (price === undefined)
            return label
        return label + " \u00b7 " + textOf(symbol) + perDayPrice(price, quantity, rawUnitTime)
                + (chinese ? " / 天" : " / day")
    }

    // The options a plan is sold in: quantity 1 always, and 3, 6, 12 and 24
    // when its discount list names them, in that order. The panel's preview
    // says what each costs.
    function planOptions(plan, language, translate) {
        var subscription = plan || {}
        var unitTime = textOf(subscription.unit_time)
        var marked = {}
        var discounts = subscription.discount || []
        for (var i = 0; i < discounts.length; ++i) {
            var step = discounts[i] || {}
            marked[Math.max(1, numberOf(step.quantity) || 1)] = true
        }
        var options = []
        for (var k = 0; k < offeredQuantities.length; ++k) {
            var quantity = offeredQuantities[k]
            if (quantity !== 1 && !marked[quantity])
                continue
            options.push({
                "quantity": quantity,
                "label": planOptionTitle(quantity, unitTime, language, translate)
            })
        }
        return options
    }

    // The text with its %1, %2 ... filled in one pass: an argument holding
    // "%2" stays as it is.
    function fill(text, args) {
        return textOf(text).replace(/%([1-9])/g, function(whole, slot) {
            var index = Number(slot) - 1
            return index < args.length ? textOf(args[index]) : whole
        })
    }

    // When a change was sent: the time today, else the date and time.
    function sentTimeText(sentAt, nowMs) {
        var sent = new Date(numberOf(sentAt))
        var today = new Date(nowMs === undefined ? Date.now() : nowMs)
        return sent.toDateString() === today.toDateString() ? Qt.formatTime(sent, "hh:mm")
                                                           : Qt.formatDateTime(sent, "yyyy-MM-dd hh:mm")
    }

    // What a held change bought, as the pages show it: a monthly plan's
    // duration by its own name ("Quarterly Pass"), else the plan's name.
    function heldPlanName(held, language, translate) {
        var title = planOptionTitle(held.quantity, held.unitTime, language, translate)
        if (textOf(held.unitTime) !== "" && title !== planQuantityLabel(held.quantity, held.unitTime, language))
            return title
        return textOf(held.planName) !== "" ? held.planName : translate("held_plan_fallback")
    }

    // The held change of the store (store.heldChange) named: what was asked
    // and when. Money in the currency, a redemption in points.
    function heldChangeText(held, symbol, language, translate) {
        if (!held || held.kind === undefined)
            return ""
        var name = heldPlanName(held, language, translate)
        var key = held.redemption ? "held_redemption_text"
                : held.kind === "checkout" ? "held_payment_text" : "held_order_text"
        var amount = numberOf(held.amount)
        if (amount < 0)
            return fill(translate(key + "_plain"), [name, sentTimeText(held.sentAt)])
        var amountText = held.redemption ? pointsLabel(amount, translate("points_unit"))
                                         : priceLabel(displayCurrencySymbol(symbol), amount)
        return fill(translate(key), [name, amountText, sentTimeText(held.sentAt)])
    }

    // The title over what a check of a held change was told: still not
    // known, refused as another purchase is under way, or what it found.
    function checkTitleKey(failure) {
        if (failure.outcomeUnknown)
            return "outcome_unknown_title"
        return failure.key === "error_another_purchase" ? "purchase_busy_title" : "held_check_title"
    }

    // The same held change as the page of the other action tells it: that
    // action waits for it.
    function heldElsewhereText(held, language, translate) {
        var name = heldPlanName(held, language, translate)
        return fill(translate(held.redemption ? "held_purchase_by_redemption" : "held_redeem_by_order"), [name])
    }
}
