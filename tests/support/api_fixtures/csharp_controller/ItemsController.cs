[ApiController]
public class ItemsController : ControllerBase
{
    [HttpGet]
    public IEnumerable<Item> List() => store.All();

    [HttpGet("{id}")]
    public Item Get(int id) => store.Find(id);
}
