pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import TarvikMac.Ui

// The setup window's content: five pages from a greeting to a paired phone.
// Every change of page slides the new one in from the right while the old
// one leaves to the left, forward and back alike.
Item {
    id: view

    required property ServerManager manager
    required property Preferences preferences

    readonly property alias flow: stepMachine
    readonly property Item currentPage: stack.currentItem

    // The window is on screen; a closed window renews no code.
    property bool isShown: true

    signal closeRequested()

    // The window calls this each time it opens: back to the greeting.
    function restart() { stepMachine.restart() }
    // The window closed: a check run stops as if its page had been left,
    // so it starts no server.
    function leave() {
        // Only the check page has a run to stop.
        const page = stack.currentItem as SystemCheckStep
        if (page)
            page.stop()
    }

    implicitWidth: 600
    implicitHeight: 500

    OnboardingFlow {
        id: stepMachine
        manager: view.manager
        preferences: view.preferences
        isShown: view.isShown
        onStepChanged: view.showStep()
        onCloseRequested: view.closeRequested()
    }

    Rectangle {
        anchors.fill: parent
        color: OnboardingColors.background
    }

    function pageFor(step) {
        switch (step) {
        case OnboardingFlow.Welcome: return welcomePage
        case OnboardingFlow.Explanation: return explanationPage
        case OnboardingFlow.SystemCheck: return systemCheckPage
        case OnboardingFlow.Pairing: return pairingPage
        case OnboardingFlow.Success: return successPage
        }
        return welcomePage
    }

    function showStep() {
        const outgoing = stack.currentItem
        // A new code on the pairing page stays on the same page.
        if (outgoing && outgoing.objectName === "pairingPage" &&
                stepMachine.step === OnboardingFlow.Pairing &&
                stepMachine.motion !== OnboardingFlow.None)
            return
        if (outgoing) {
            outgoing.acceptsKeys = false
            // A check run must not go on (and start the server) on a page
            // the user has left.
            if (outgoing.stop)
                outgoing.stop()
        }
        stack.springs = stepMachine.motion === OnboardingFlow.Spring
        const operation = stepMachine.motion === OnboardingFlow.None || !outgoing
            ? StackView.Immediate : StackView.ReplaceTransition
        stack.replace(null, view.pageFor(stepMachine.step), {}, operation)
    }

    StackView {
        id: stack
        anchors.fill: parent
        clip: true
        property bool springs: false

        replaceEnter: Transition {
            ParallelAnimation {
                NumberAnimation {
                    property: "x"; from: stack.width; to: 0
                    duration: stack.springs ? 500 : 300
                    easing.type: stack.springs ? Easing.OutBack : Easing.InOutQuad
                    easing.overshoot: 0.6
                }
                NumberAnimation {
                    property: "opacity"; from: 0; to: 1
                    duration: stack.springs ? 500 : 300
                    easing.type: Easing.InOutQuad
                }
            }
        }
        replaceExit: Transition {
            ParallelAnimation {
                NumberAnimation {
                    property: "x"; from: 0; to: -stack.width
                    duration: stack.springs ? 500 : 300
                    easing.type: Easing.InOutQuad
                }
                NumberAnimation {
                    property: "opacity"; from: 1; to: 0
                    duration: stack.springs ? 500 : 300
                    easing.type: Easing.InOutQuad
                }
            }
        }
        Component.onCompleted: view.showStep()
    }

    Component {
        id: welcomePage
        WelcomeStep {
            objectName: "welcomePage"
            onContinueClicked: stepMachine.goForward()
        }
    }
    Component {
        id: explanationPage
        ExplanationStep {
            objectName: "explanationPage"
            onContinueClicked: stepMachine.goForward()
            onBackClicked: stepMachine.goBack()
        }
    }
    Component {
        id: systemCheckPage
        SystemCheckStep {
            objectName: "systemCheckPage"
            manager: view.manager
            onAllPassed: stepMachine.startPairing()
            onBackClicked: stepMachine.goBack()
        }
    }
    Component {
        id: pairingPage
        PairingStep {
            objectName: "pairingPage"
            code: stepMachine.pairingCode
            secondsLeft: view.manager && !stepMachine.isPairingStopped
                         ? view.manager.pairing.secondsLeft : 0
            isStopped: stepMachine.isPairingStopped
            endText: stepMachine.pairingEndText
            userName: stepMachine.userName
            address: view.manager ? view.manager.pairing.localIP : ""
            sshPort: stepMachine.sshPort
            serverPort: view.manager ? view.manager.port : 2022
            onResumeClicked: stepMachine.resumePairing()
        }
    }
    Component {
        id: successPage
        SuccessStep {
            objectName: "successPage"
            deviceName: stepMachine.deviceName
            launchAtLogin: view.preferences ? view.preferences.launchAtLogin : true
            launchAtLoginError: stepMachine.launchAtLoginError
            onLaunchAtLoginToggled: enabled => view.preferences.launchAtLogin = enabled
            onDoneClicked: stepMachine.finish()
        }
    }
}
