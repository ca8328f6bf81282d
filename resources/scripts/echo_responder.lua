-- Plays a device that answers every PING with PONG: the simplest onReceive
-- script. Received data is collected, so a PING split over two reads is still
-- answered.
local pending = ""

onReceive(function(data)
    pending = pending .. data
    while true do
        local at = pending:find("PING", 1, true)
        if not at then
            break
        end
        send("PONG\r\n")
        pending = pending:sub(at + 4)
    end
    -- Only the start of a PING can still matter.
    if #pending > 64 then
        pending = pending:sub(-4)
    end
end)

print("Answering PING with PONG until you press Stop")
idle()
