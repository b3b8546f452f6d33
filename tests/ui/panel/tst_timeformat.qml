import QtQuick
import QtTest
import TarvikMac.Ui

TestCase {
    name: "TimeFormat"

    function test_formatTime_data() {
        return [
            { tag: "300", seconds: 300, text: "5:00" },
            { tag: "299", seconds: 299, text: "4:59" },
            { tag: "60", seconds: 60, text: "1:00" },
            { tag: "59", seconds: 59, text: "0:59" },
            { tag: "9", seconds: 9, text: "0:09" },
            { tag: "0", seconds: 0, text: "0:00" },
            { tag: "fraction cut", seconds: 59.9, text: "0:59" },
        ]
    }

    function test_formatTime(data) {
        compare(TimeFormat.formatTime(data.seconds), data.text)
    }

    function test_formatUptime_data() {
        return [
            { tag: "0", seconds: 0, text: "0s" },
            { tag: "42", seconds: 42, text: "42s" },
            { tag: "59", seconds: 59, text: "59s" },
            { tag: "60", seconds: 60, text: "1m 0s" },
            { tag: "61", seconds: 61, text: "1m 1s" },
            { tag: "3599", seconds: 3599, text: "59m 59s" },
            { tag: "3600", seconds: 3600, text: "1h 0m 0s" },
            { tag: "3725", seconds: 3725, text: "1h 2m 5s" },
            { tag: "25h 1m 1s", seconds: 25 * 3600 + 61, text: "25h 1m 1s" },
            { tag: "fraction cut", seconds: 60.99, text: "1m 0s" },
        ]
    }

    function test_formatUptime(data) {
        compare(TimeFormat.formatUptime(data.seconds), data.text)
    }
}
