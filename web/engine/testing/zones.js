// For tests: runs a check once in each of several time zones, on both sides
// of UTC (node applies a change of TZ at once), and restores the zone.

export const ZONES = ["Asia/Ho_Chi_Minh", "America/Los_Angeles", "Pacific/Chatham", "UTC"];

export function inEveryZone(check) {
  const saved = process.env.TZ;
  try {
    for (const zone of ZONES) {
      process.env.TZ = zone;
      check(zone);
    }
  } finally {
    if (saved === undefined) delete process.env.TZ;
    else process.env.TZ = saved;
  }
}
