#pragma once

#include <QString>

// What the pairing page shows: a code waiting for a phone, or a plain
// "pairing stopped" when pairing mode went off under the page.
struct PairingState {
    enum class Kind { waitingForDevice, stopped };

    Kind kind = Kind::waitingForDevice;
    QString code;           // waitingForDevice only
    double expiresIn = 300; // seconds the code is shown; waitingForDevice only

    static PairingState waitingForDevice(const QString& code, double expiresIn) {
        return {Kind::waitingForDevice, code, expiresIn};
    }
    static PairingState stopped() { return {Kind::stopped, {}, 0}; }

    friend bool operator==(const PairingState& a, const PairingState& b) {
        return a.kind == b.kind && (a.kind != Kind::waitingForDevice ||
                                    (a.code == b.code && a.expiresIn == b.expiresIn));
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
