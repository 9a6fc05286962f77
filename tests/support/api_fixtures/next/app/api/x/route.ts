export async function GET() { return Response.json({ x: 1 }); }
