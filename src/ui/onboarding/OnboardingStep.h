#pragma once

#include <QDateTime>
#include <QString>

// What the pairing page shows: a code waiting for a phone until it
// expires, or a plain "pairing stopped" with the reason when the session
// ended under the page.
struct PairingState {
    enum class Kind { waitingForDevice, stopped };

    Kind kind = Kind::waitingForDevice;
    QString code;         // waitingForDevice only
    QDateTime expiresAt;  // when the code stops working; waitingForDevice only
    QString endedBecause; // stopped only: why, as the page says it

    static PairingState waitingForDevice(const QString& code, const QDateTime& expiresAt) {
        return {Kind::waitingForDevice, code, expiresAt, {}};
    }
    static PairingState stopped(const QString& why) { return {Kind::stopped, {}, {}, why}; }

    friend bool operator==(const PairingState& a, const PairingState& b) {
        if (a.kind != b.kind)
            return false;
        if (a.kind == Kind::waitingForDevice)
            return a.code == b.code && a.expiresAt == b.expiresAt;
        return a.endedBecause == b.endedBecause;
    }
};

// Which page the setup window shows, with what the page needs.
struct OnboardingStep {
    enum class Case { welcome, explanation, systemCheck, pairing, success };

    Case kind = Case::welcome;
    PairingState pairing; // pairing only
    QString deviceName;   // success only

    static OnboardingStep welcome() { return {}; }
    static OnboardingStep explanation() { return {Case::explanation, {}, {}}; }
    static OnboardingStep systemCheck() { return {Case::systemCheck, {}, {}}; }
    static OnboardingStep pairingStep(const PairingState& state) {
        return {Case::pairing, state, {}};
    }
    static OnboardingStep success(const QString& name) { return {Case::success, {}, name}; }

    friend bool operator==(const OnboardingStep& a, const OnboardingStep& b) {
        if (a.kind != b.kind)
            return false;
        if (a.kind == Case::pairing)
            return a.pairing == b.pairing;
        if (a.kind == Case::success)
            return a.deviceName == b.deviceName;
        return true;
    }
};
