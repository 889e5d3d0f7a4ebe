// The checkout's return address and relative payment icons come from the
// version document's page: make it the stand-in's own, so that nothing
// leaves the machine.
function useLocalUpdatePage(testCase) {
    const page = panel.baseUrl + "/download"
    panel.setVersionDocument(JSON.stringify({min_version: "1.0.0", update_url: page}))
    if (versionChecker.updateUrl !== page)
        versionChecker.checkMinimumSupportedVersion()
    testCase.tryCompare(versionChecker, "updateUrl", page, 10000)
}
