-- AT command regression: sends every command of the table for a few rounds,
-- checks that each reply holds the expected text, and prints a summary at the
-- end, also when you press Stop. Edit the table for your device.
local checks = {
    { command = "AT",     expect = "OK" },
    { command = "AT+GMR", expect = "OK" },
    { command = "AT+CSQ", expect = "+CSQ:" },
}
local rounds = 3
local passed, failed = 0, 0

onStop(function(outcome)
    print(string.format("Summary: %d passed, %d failed (%s)", passed, failed, outcome))
end)

-- The reply without the modem's echo of the command line.
local function withoutEcho(window, command)
    if window:sub(1, #command) == command then
        local lineEnd = window:find("[\r\n]", #command + 1)
        return lineEnd and window:sub(lineEnd + 1) or ""
    end
    return window
end

for round = 1, rounds do
    for _, check in ipairs(checks) do
        sendLine(check.command, "\r")
        local answer, _, window = tryExpectAny({ "OK", "ERROR" }, 1000)
        local reply = window and withoutEcho(window, check.command) or ""
        if answer == "OK" and reply:find(check.expect, 1, true) then
            passed = passed + 1
        else
            failed = failed + 1
            log(string.format("round %d, %s: %s", round, check.command,
                answer and ("got " .. answer) or "no answer within 1000 ms"))
        end
    end
end

sendLine("AT+CSQ", "\r")
local _, rssi, ber = tryExpectRegex("\\+CSQ: (\\d+),(\\d+)", 1000)
if rssi then
    print("Signal quality: " .. rssi .. ", bit error rate: " .. ber)
end

if failed > 0 then
    fail(string.format("%d of %d checks failed", failed, passed + failed))
end
